// What the encoders share.  Where an encoder's bytes go: a file, or memory.  false: they could not be
// written, and the encoder gives up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

using ByteSink = std::function<bool(const uint8_t* bytes, size_t size)>;

// 6-bit DAC components on the full 8-bit scale: 0 stays 0, 63 becomes 255.
inline uint8_t dac_component_8bit(uint8_t c) {
    c &= 63;
    return uint8_t((c << 2) | (c >> 4));
}
