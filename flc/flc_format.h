// Records and constants of the FLC/FLI animation format.  All fields are
// little-endian and may lie at any byte position.
#pragma once

#include <cstdint>

#include "flc/byte_order.h"

namespace flc {

// Supplies the type numbers and header sizes that the frame walker and the decoders go by, and
// copies a file header's fields out of raw bytes.
constexpr uint16_t FLC_ID = 0xAF12;
constexpr uint16_t FLI_ID = 0xAF11;

constexpr uint16_t FRAME_TYPE = 0xF1FA;
constexpr uint16_t PREFIX_TYPE = 0xF100;

constexpr uint16_t COLOR_256 = 4;
constexpr uint16_t DELTA_FLC = 7;
constexpr uint16_t COLOR_64 = 11;
constexpr uint16_t DELTA_FLI = 12;
constexpr uint16_t BLACK = 13;
constexpr uint16_t BYTE_RUN = 15;
constexpr uint16_t FLI_COPY = 16;
// Has no decoder, yet the walker steps over it without counting damage or telling the sink.
constexpr uint16_t PSTAMP = 18;

constexpr uint32_t FLC_HEADER_SIZE = 128;
constexpr uint32_t FRAME_HEADER_SIZE = 16;
// Four bytes of size and two of type; sizeof(ChunkHeader) is usually 8 through padding, so step by
// this constant.
constexpr uint32_t CHUNK_HEADER_SIZE = 6;

constexpr int32_t MAX_FRAME_WIDTH = 1280;
constexpr int32_t MAX_FRAME_HEIGHT = 1024;

struct FlcHeader {
    uint32_t size = 0;
    uint16_t id = 0;
    uint16_t frames = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t depth = 0;
    uint16_t flags = 0;
    uint32_t speed = 0;
    uint16_t aspectx = 0;
    uint16_t aspecty = 0;
    uint32_t oframe1 = 0;
    uint32_t oframe2 = 0;
};

// Needs 88 readable bytes at p, since oframe2 ends at offset 87. Checks neither id nor sizes; that
// is left to the caller. The offsets jump from 20 to 38 and from 42 to 80, so copying the bytes
// straight over the struct would misplace fields.
inline FlcHeader parse_flc_header(const uint8_t* p) {
    FlcHeader h;
    h.size = flc_u32(p + 0);
    h.id = flc_u16(p + 4);
    h.frames = flc_u16(p + 6);
    h.width = flc_u16(p + 8);
    h.height = flc_u16(p + 10);
    h.depth = flc_u16(p + 12);
    h.flags = flc_u16(p + 14);
    h.speed = flc_u32(p + 16);
    h.aspectx = flc_u16(p + 38);
    h.aspecty = flc_u16(p + 40);
    h.oframe1 = flc_u32(p + 80);
    h.oframe2 = flc_u32(p + 84);
    return h;
}

struct FrameHeader {
    uint32_t size = 0;
    uint16_t type = 0;
    uint16_t chunks = 0;
};

struct ChunkHeader {
    uint32_t size = 0;
    uint16_t type = 0;
};

} // namespace flc
