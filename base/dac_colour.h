// The VGA DAC's 6-bit components as the 8-bit intensities a monitor shows:
// the one rule for every back end and tool that turns the DAC into colours.
#pragma once

#include <cstdint>

namespace base {

// 0 -> 0, 63 -> 255, the top bits repeated into the low ones.
constexpr uint8_t dac_to_8bit(uint8_t v) {
    v &= 0x3F;
    return uint8_t(v << 2 | v >> 4);
}

// The nearest 6-bit component for an 8-bit intensity (rounded, not cut).
constexpr uint8_t nearest_dac(uint8_t v) { return uint8_t((unsigned(v) * 63 + 127) / 255); }

static_assert(dac_to_8bit(63) == 255 && dac_to_8bit(0) == 0 && dac_to_8bit(32) == 130);
static_assert(nearest_dac(255) == 63 && nearest_dac(7) == 2 && nearest_dac(0) == 0);

}  // namespace base
