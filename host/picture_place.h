// Where a picture goes among the terminal's cells: the terminal's size, the
// picture fitted into it, and the picture itself as the machine has it.
#pragma once

#include <cstdint>

namespace host {

// The terminal's size in cells and, where it says, the size of a cell in
// pixels (0 when it does not).
struct TerminalSize {
    int columns = 80, rows = 24;
    int cell_width = 0, cell_height = 0;
};
TerminalSize terminal_size(int fd);

// Where a picture goes in the terminal: its top-left cell (0-based) and its
// size in cells, the cell size in pixels the picture is made for, and its
// size in pixels: exact where the terminal gives its cells' pixels, whole
// cells where it does not.
struct PicturePlace {
    int left = 0, top = 0, columns = 0, rows = 0;
    int cell_width = 10, cell_height = 20;
    bool fits = false; // the terminal is large enough for a useful picture
    int pixel_width = 0, pixel_height = 0;
    bool operator==(const PicturePlace&) const = default;
};
// The graphics screen of width x height fitted into the terminal and
// centred, with the aspect its window gives it; `reserve_last_row` keeps
// an image off the bottom row, where writing it would scroll the screen.
PicturePlace place_picture(const TerminalSize& terminal, int width, int height, bool reserve_last_row);

// Smaller than this in cells, a picture is of no use.
constexpr int smallest_columns = 20;
constexpr int smallest_rows = 10;

// One picture as the machine has it: DAC indices, rows packed, and the DAC
// (6 bits a component).
struct IndexedPicture {
    const uint8_t* pixels = nullptr;
    const uint8_t (*dac)[3] = nullptr;
    int width = 0, height = 0;
};

} // namespace host
