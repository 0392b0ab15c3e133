// The file's fields are little-endian at any byte position.  The format
// library reads them itself, so that it stands alone: it includes nothing of
// the project outside flc/.
#pragma once

#include <cstdint>

namespace flc {

inline uint16_t flc_u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t flc_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void flc_put_u16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void flc_put_u32(uint8_t* p, uint32_t v) {
    flc_put_u16(p, uint16_t(v));
    flc_put_u16(p + 2, uint16_t(v >> 16));
}

} // namespace flc
