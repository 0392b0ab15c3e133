// How a picture of the graphics screen becomes the terminal's bytes: the
// kinds of terminal picture, the one the environment asks for, where the
// picture goes among the terminal's cells, and libchafa's canvas that makes
// it.  No thread and no back end: these are called from the writer thread
// and tested on their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/kitty_medium.h"

namespace host {

// How the picture is written to the terminal.
enum class PictureKind { kitty, iterm2, sixels, symbols };
// The colours of block symbols.
enum class SymbolColours { truecolor, indexed_256, indexed_16 };

struct PictureForm {
    PictureKind kind = PictureKind::symbols;
    SymbolColours colours = SymbolColours::truecolor;
    // kitty images: how the pixels go (the pty unless the terminal said it
    // reads another)
    KittyMedium medium = KittyMedium::pty;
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

// Makes the bytes that draw one picture at a place in the terminal, cursor
// movement included, and only what differs from the picture it drew last:
// nothing for the same picture, the changed cells for symbols, the changed
// cell rows for sixels, the changed rectangle for kitty.  Kitty images,
// sixels (from the indices and the DAC as they are) and the half-block
// symbols are ours; iTerm2 images are libchafa's.
class PictureWriter {
  public:
    explicit PictureWriter(const PictureForm& form);
    ~PictureWriter();
    PictureWriter(const PictureWriter&) = delete;
    PictureWriter& operator=(const PictureWriter&) = delete;

    // The libraries the form needs were there; else why not.
    bool usable() const { return why_not_.empty(); }
    const std::string& why_not() const { return why_not_; }
    const PictureForm& form() const { return form_; }
    bool image_kind() const { return form_.kind != PictureKind::symbols; }
    // Appends the bytes to `out`.
    void draw(const IndexedPicture& picture, const PicturePlace& place, std::string& out);
    // The terminal's screen was cleared: the next picture is drawn whole.
    void forget() { drawn_valid_ = false; }
    // Kitty images out of the pty: the terminal has taken the last one.
    bool last_image_taken() const { return kitty_objects_.last_taken(); }

  private:
    struct Chafa;
    void draw_kitty(const IndexedPicture& picture, const PicturePlace& place, std::string& out);
    void draw_sixels(const IndexedPicture& picture, const PicturePlace& place, std::string& out);
    void draw_symbols(const IndexedPicture& picture, const PicturePlace& place, std::string& out);
    void draw_chafa(const IndexedPicture& picture, const PicturePlace& place, std::string& out);
    void append_kitty_image(std::string& out, const std::string& keys);
    void encode_sixels(const IndexedPicture& picture, const PicturePlace& place, int y0, int y1, std::string& out);
    void add_sixel_run(uint8_t colour, int x, int length, uint8_t bits);
    bool sixel_row_changed(const IndexedPicture& picture, int source_row) const;

    PictureForm form_;
    std::string why_not_;
    std::unique_ptr<Chafa> chafa_;
    // what the terminal shows now
    bool drawn_valid_ = false;
    PicturePlace drawn_place_;
    int drawn_width_ = 0, drawn_height_ = 0;
    std::vector<uint8_t> drawn_;        // the picture's indices as last drawn
    uint8_t drawn_dac_[256][3] = {};
    // sixels: the picture's columns at the terminal's pixels, each a source
    // column and the stretch of pixels it covers there
    struct SixelSpan {
        int source, x, length;
    };
    std::vector<SixelSpan> sixel_spans_;
    // sixels, one band at a time: runs of a colour with the same six bits,
    // each colour's chained in order; stretches of a colour's runs that
    // touch, written together, in order of their first column; the colours
    // the band holds, with the last run and stretch of each
    struct SixelRun {
        int x, length, next;
        uint8_t bits;
    };
    struct SixelStretch {
        int start, end, first_run, runs;
        uint8_t colour;
    };
    std::vector<SixelRun> sixel_runs_;
    std::vector<SixelStretch> sixel_stretches_;
    int sixel_run_count_ = 0, sixel_stretch_count_ = 0;
    std::vector<uint8_t> band_colours_;
    int colour_last_run_[256] = {}, colour_stretch_[256] = {};
    std::vector<char> sixel_body_; // the bands' bytes, written behind the palette
    // symbols: the two colours of every cell as drawn, top in the high half
    std::vector<uint64_t> cells_, drawn_cells_;
    std::vector<uint8_t> rgb_; // kitty: the colours of the image being made
    size_t rgb_bytes_ = 0;     // of which this many
    KittyObjects kitty_objects_; // kitty: the images handed over out of the pty
};

} // namespace host
