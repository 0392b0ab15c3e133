// How a picture of the graphics screen becomes the terminal's bytes: the
// kinds of terminal picture, the one the environment asks for, where the
// picture goes among the terminal's cells, and libchafa's canvas that makes
// it.  No thread and no back end: these are called from the writer thread
// and tested on their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace host {

// How the picture is written to the terminal.
enum class PictureKind { kitty, iterm2, sixels, symbols };
// The colours of block symbols.
enum class SymbolColours { truecolor, indexed_256, indexed_16 };

struct PictureForm {
    PictureKind kind = PictureKind::symbols;
    SymbolColours colours = SymbolColours::truecolor;
};

// The form the terminal described by the environment takes: the kind named
// by CINERUN_TERMINAL (kitty, iterm2, sixels, symbols, or symbols-truecolor,
// symbols-256, symbols-16), else what the terminal database finds from TERM,
// COLORTERM, TERM_PROGRAM and the like; colour symbols when nothing is known.
PictureForm picture_form_from_environment();
// "kitty", "sixels", "symbols-256", ...
std::string form_name(const PictureForm& form);

// The terminal's size in cells and, where it says, the size of a cell in
// pixels (0 when it does not).
struct TerminalSize {
    int columns = 80, rows = 24;
    int cell_width = 0, cell_height = 0;
};
TerminalSize terminal_size(int fd);

// Where a picture goes in the terminal: its top-left cell (0-based) and its
// size in cells, and the cell size in pixels the picture is made for.
struct PicturePlace {
    int left = 0, top = 0, columns = 0, rows = 0;
    int cell_width = 10, cell_height = 20;
    bool fits = false; // the terminal is large enough for a useful picture
};
// The graphics screen of width x height fitted into the terminal and
// centred, with the aspect its window gives it; `reserve_last_row` keeps
// an image off the bottom row, where writing it would scroll the screen.
PicturePlace place_picture(const TerminalSize& terminal, int width, int height, bool reserve_last_row);

// Smaller than this in cells, a picture is of no use.
constexpr int smallest_columns = 20;
constexpr int smallest_rows = 10;

// Makes the bytes that draw one picture (RGBA, 4 bytes a pixel) at a place
// in the terminal, cursor movement included.  Keeps libchafa's canvas between
// pictures of the same size.
class PictureWriter {
  public:
    explicit PictureWriter(const PictureForm& form);
    ~PictureWriter();
    PictureWriter(const PictureWriter&) = delete;
    PictureWriter& operator=(const PictureWriter&) = delete;

    const PictureForm& form() const { return form_; }
    bool image_kind() const { return form_.kind != PictureKind::symbols; }
    void draw(const uint8_t* rgba, int width, int height, const PicturePlace& place, std::string& out);

  private:
    struct Chafa;
    PictureForm form_;
    std::unique_ptr<Chafa> chafa_;
};

} // namespace host
