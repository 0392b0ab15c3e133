// The palette as the file itself gives it, picture by picture, beside the
// player's pass: the DAC keeps 6 bits a component, so the low bits of a
// COLOR_256 chunk's 8-bit values are lost on the screen, yet a picture taken
// out to be made into an animation again should keep them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/png_palette.h"

class FilePalette {
  public:
    // file: the whole file (empty when it is not in memory: nothing is then
    // known beyond the DAC); the walk starts where the first pass does.
    explicit FilePalette(std::span<const uint8_t> file);

    // The palette chunks of the next frame that shows a picture, as the
    // player's pass has just decoded it.
    void next_picture();

    // 768 components on the 8-bit scale: the file's own value wherever it
    // is what the DAC holds, the DAC's (widened) elsewhere, so that a walk
    // that lost its way on a damaged file never shows another colour.
    std::vector<uint8_t> palette(const uint8_t (*dac)[3]) const;

    // the kind of palette chunk that set the entries so far
    PaletteKind kind() const { return kind_; }

  private:
    std::span<const uint8_t> file_;
    uint64_t at_ = 0;
    uint8_t rgb_[256][3] = {};
    bool known_[256] = {};
    bool six_bit_ = false;
    PaletteKind kind_ = PaletteKind::unknown;
};
