/*
 * Turns a palette picture into coloured text cells, each showing two colours, one above the other.
 * The picture's pixels under each half cell are averaged and the average is matched to the colour
 * mode in colours_. The resulting cells are compared with those of the previous draw, kept in
 * drawn_cells_, and escapes and characters are appended only where something has to be written.
 * The two cell buffers are swapped at the end of each draw, so the next one compares against this
 * one.
 */
#include "host/symbol_encoder.h"

#include <algorithm>

#include "base/dac_colour.h"
#include "host/escape_sequences.h"

namespace host {

namespace {

// The 16 colours as most terminals start with them.
constexpr uint8_t standard_16[16][3] = {{0, 0, 0},       {205, 0, 0},     {0, 205, 0},     {205, 205, 0},
                                        {0, 0, 238},     {205, 0, 205},   {0, 205, 205},   {229, 229, 229},
                                        {127, 127, 127}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                        {92, 92, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

// Squared, with no root taken, since the results are only compared; for 8-bit components it is at
// most 195075.
int distance(int r, int g, int b, int r2, int g2, int b2) {
    return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

// The nearest of the 240 colours above the terminal's own 16: the 6 x 6 x 6
// cube and the 24 greys, whose values every terminal agrees on.
unsigned nearest_240(int r, int g, int b) {
    static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
    // The steps lie halfway between neighbouring levels: 114 gives level 1 (95), 115 gives level 2
    // (135), and 155 gives (155 - 35) / 40 = 3 (175).
    auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
    const int lr = level(r), lg = level(g), lb = level(b);
    const unsigned cube = unsigned(16 + 36 * lr + 6 * lg + lb);
    const int cube_distance = distance(r, g, b, levels[lr], levels[lg], levels[lb]);
    // Grey i has the value 8 + 10 * i, so subtracting 3 before dividing rounds to the nearest: a
    // mean of 12 gives 8, 13 gives 18. The clamp keeps near-white at the last grey, 238.
    const int grey = std::clamp(((r + g + b) / 3 - 3) / 10, 0, 23);
    const int v = 8 + 10 * grey;
    // A tie goes to the cube. For 100, 100, 100 the cube offers 95 (distance 75) and the greys 98
    // (distance 12), so the result is 232 + 9 = 241.
    return distance(r, g, b, v, v, v) < cube_distance ? unsigned(232 + grey) : cube;
}

unsigned nearest_16(int r, int g, int b) {
    unsigned best = 0;
    // Larger than any distance between 8-bit colours, so entry 0 is taken first; on a tie the
    // lower index stays.
    int best_distance = 1 << 30;
    for (unsigned i = 0; i < 16; ++i) {
        const int d = distance(r, g, b, standard_16[i][0], standard_16[i][1], standard_16[i][2]);
        if (d < best_distance) best = i, best_distance = d;
    }
    return best;
}

// The escape's parameters that make a colour the foreground or background.
void append_colour(std::string& out, SymbolColours colours, bool foreground, uint32_t colour) {
    // What `colour` holds depends on the mode, as make_cells packed it: 0xRRGGBB for truecolor,
    // otherwise a colour index.
    switch (colours) {
    case SymbolColours::truecolor:
        out += foreground ? "38;2;" : "48;2;";
        escape::append_number(out, colour >> 16);
        out += ';';
        escape::append_number(out, (colour >> 8) & 0xFF);
        out += ';';
        escape::append_number(out, colour & 0xFF);
        return;
    case SymbolColours::indexed_256:
        out += foreground ? "38;5;" : "48;5;";
        escape::append_number(out, colour);
        return;
    case SymbolColours::indexed_16:
        // Indices 8 to 15 use the separate bright range, 60 higher: 9 becomes 91 as foreground and
        // 101 as background.
        escape::append_number(out, (foreground ? 30 : 40) + (colour < 8 ? colour : 60 + colour - 8));
        return;
    }
}

// the colours the terminal writes with now: none known at first
constexpr uint64_t unknown_colour = uint64_t(1) << 40;

} // namespace

void SymbolEncoder::make_cells(const IndexedPicture& picture, const PicturePlace& place) {
    const int w = picture.width, h = picture.height;
    const int columns = place.columns, rows = place.rows;
    uint8_t colours[256][3];
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) colours[i][k] = base::dac_to_8bit(picture.dac[i][k]);
    cells_.resize(size_t(columns) * rows);
    for (int half = 0; half < rows * 2; ++half) {
        // At least one picture row is taken even where there are more halves than rows, so n below
        // is never zero. With 200 rows on 25 cell rows, half 1 covers rows 4 to 7.
        const int y0 = std::min(h - 1, half * h / (rows * 2));
        const int y1 = std::max(y0 + 1, (half + 1) * h / (rows * 2));
        for (int column = 0; column < columns; ++column) {
            const int x0 = std::min(w - 1, column * w / columns);
            const int x1 = std::max(x0 + 1, (column + 1) * w / columns);
            unsigned sum[3] = {};
            for (int y = y0; y < y1; ++y)
                for (const uint8_t* p = picture.pixels + size_t(y) * w + x0; p < picture.pixels + size_t(y) * w + x1;
                     ++p)
                    sum[0] += colours[*p][0], sum[1] += colours[*p][1], sum[2] += colours[*p][2];
            const unsigned n = unsigned((y1 - y0) * (x1 - x0));
            // Adding n / 2 rounds to the nearest instead of down.
            const int r = int((sum[0] + n / 2) / n), g = int((sum[1] + n / 2) / n), b = int((sum[2] + n / 2) / n);
            uint32_t colour = 0;
            switch (colours_) {
            case SymbolColours::truecolor: colour = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); break;
            case SymbolColours::indexed_256: colour = nearest_240(r, g, b); break;
            case SymbolColours::indexed_16: colour = nearest_16(r, g, b); break;
            }
            uint64_t& cell = cells_[size_t(half / 2) * columns + column];
            // The upper half goes in the high 32 bits and clears the low ones, so what the swapped
            // buffer held before doesn't matter. The lower half comes later and must keep the high
            // bits.
            cell = half % 2 == 0 ? uint64_t(colour) << 32 : (cell & ~uint64_t(0xFFFFFFFF)) | colour;
        }
    }
}

// A space where the cell's two halves agree.  The cells are compared, not
// the pixels, so that a palette change that no cell shows costs nothing.
void SymbolEncoder::draw(const IndexedPicture& picture, const PicturePlace& place, const DrawnPicture& before,
                         std::string& out) {
    make_cells(picture, place);
    const int columns = place.columns, rows = place.rows;
    // Old cells can be compared only if they stand at the same place in the same number; otherwise
    // `was` is null and every cell is written.
    const bool same = before.valid() && before.place() == place && drawn_cells_.size() == cells_.size();
    uint64_t foreground = unknown_colour, background = unknown_colour;
    // a gap of unchanged cells this short is written again, not moved over
    constexpr int shortest_move = 4;
    bool wrote = false;
    for (int row = 0; row < rows; ++row) {
        const uint64_t* now = cells_.data() + size_t(row) * columns;
        const uint64_t* was = same ? drawn_cells_.data() + size_t(row) * columns : nullptr;
        int at = -1; // the column the cursor is at in this row, if we put it there
        for (int column = 0; column < columns; ++column) {
            if (was && now[column] == was[column]) continue;
            // `at` is one past the last cell written. After writing column 0, a change in column 5
            // rewrites 1 to 4 on the way, while one in column 6 moves the cursor.
            if (at < 0 || column - at > shortest_move) {
                escape::append_move(out, place.top + row, place.left + column);
                at = column;
            }
            for (; at <= column; ++at) {
                const uint64_t top = now[at] >> 32, bottom = now[at] & 0xFFFFFFFF;
                const bool blank = top == bottom;
                // A space shows only the background, so a blank cell leaves the foreground as it
                // is and still remembered for later cells. In the 16-colour mode, a first cell
                // with top 1 and bottom 4 gets "31;44m".
                const bool new_foreground = !blank && foreground != top, new_background = background != bottom;
                if (new_foreground || new_background) {
                    out += escape::control_sequence;
                    if (new_foreground) append_colour(out, colours_, true, uint32_t(top));
                    if (new_foreground && new_background) out += ';';
                    if (new_background) append_colour(out, colours_, false, uint32_t(bottom));
                    out += 'm';
                    if (new_foreground) foreground = top;
                    background = bottom;
                }
                out += blank ? " " : "\u2580";
            }
            wrote = true;
        }
    }
    // Nothing is appended for an unchanged picture, not even the reset.
    if (wrote) out += escape::reset_colours;
    std::swap(cells_, drawn_cells_);
}

} // namespace host
