// Sixels of our own, from the indices and the DAC as they are: the picture
// at the terminal's pixels, nearest neighbour, so that every pixel is its
// DAC colour to the percent the protocol keeps; only the cell rows that
// changed are written again.
#pragma once

#include <cstdint>
#include <vector>

#include "host/picture_encoder.h"

namespace host {

class SixelEncoder final : public PictureEncoder {
  public:
    void draw(const IndexedPicture& picture, const PicturePlace& place, const DrawnPicture& before,
              std::string& out) override;

  private:
    // A picture column that shows, and the stretch of the terminal's pixels
    // it covers.
    struct Span {
        int source, x, length;
    };
    // A run of one colour with the same six bits; each colour's chained in order.
    struct Run {
        int x, length, next;
        uint8_t bits;
    };
    // Runs of a colour that touch, written together.
    struct Stretch {
        int start, end, first_run, runs;
        uint8_t colour;
    };
    // The colour registers, the colours most often selected first.
    struct Registers {
        uint32_t starts[256] = {}; // how often each colour starts a run along the rows
        uint8_t by_use[256];       // the colour in each register
        uint8_t register_of[256];  // the register of each colour
    };

    void make_spans(const IndexedPicture& picture, const PicturePlace& place);
    bool row_changed(const IndexedPicture& picture, const DrawnPicture& before, int source_row) const;
    // The cell rows [first, last) whose picture rows changed; empty when none.
    RowSpan changed_cell_rows(const IndexedPicture& picture, const PicturePlace& place,
                              const DrawnPicture& before) const;
    void encode(const IndexedPicture& picture, const PicturePlace& place, int y0, int y1, std::string& out);
    void count_registers(const IndexedPicture& picture, const PicturePlace& place, int y0, int y1);
    void read_band(const IndexedPicture& picture, const PicturePlace& place, int top, int y1);
    char* write_band(char* o, int& selected);
    void add_run(uint8_t colour, int x, int length, uint8_t bits);

    std::vector<Span> spans_;
    Registers registers_;
    // one band at a time: its runs and stretches, the colours it holds, and
    // the last run and stretch of each
    std::vector<Run> runs_;
    std::vector<Stretch> stretches_;
    int run_count_ = 0, stretch_count_ = 0;
    std::vector<uint8_t> band_colours_;
    int colour_last_run_[256] = {}, colour_stretch_[256] = {};
    std::vector<char> body_; // the bands' bytes, written behind the palette
};

} // namespace host
