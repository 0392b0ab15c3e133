// Little-endian fields at any byte position: the one reader and writer of
// them for the whole project.  Every layer may include this; it includes
// nothing but the standard library.
#pragma once

#include <cstdint>

// Bytes shifted together rather than a cast: the fields need not be aligned,
// the result does not hang on the host's byte order, and the compiler turns
// each into one load or store on a little-endian host.
static_assert(sizeof(uint16_t) == 2 && sizeof(uint32_t) == 4);

inline uint16_t get_u16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void put_u16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put_u32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
