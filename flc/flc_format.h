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

// Where the header's fields lie; the 128 bytes hold nothing else a reader
// or writer of ours uses.
namespace header_at {
constexpr uint32_t SIZE = 0, ID = 4, FRAMES = 6, WIDTH = 8, HEIGHT = 10, DEPTH = 12, FLAGS = 14, SPEED = 16,
                   ASPECTX = 38, ASPECTY = 40, OFRAME1 = 80, OFRAME2 = 84;
}

inline FlcHeader parse_flc_header(const uint8_t* p) {
    FlcHeader h;
    h.size = flc_u32(p + header_at::SIZE);
    h.id = flc_u16(p + header_at::ID);
    h.frames = flc_u16(p + header_at::FRAMES);
    h.width = flc_u16(p + header_at::WIDTH);
    h.height = flc_u16(p + header_at::HEIGHT);
    h.depth = flc_u16(p + header_at::DEPTH);
    h.flags = flc_u16(p + header_at::FLAGS);
    h.speed = flc_u32(p + header_at::SPEED);
    h.aspectx = flc_u16(p + header_at::ASPECTX);
    h.aspecty = flc_u16(p + header_at::ASPECTY);
    h.oframe1 = flc_u32(p + header_at::OFRAME1);
    h.oframe2 = flc_u32(p + header_at::OFRAME2);
    return h;
}

// The record's fields into the first FLC_HEADER_SIZE bytes at p; the bytes
// between them are left as they are.
inline void put_flc_header(uint8_t* p, const FlcHeader& h) {
    flc_put_u32(p + header_at::SIZE, h.size);
    flc_put_u16(p + header_at::ID, h.id);
    flc_put_u16(p + header_at::FRAMES, h.frames);
    flc_put_u16(p + header_at::WIDTH, h.width);
    flc_put_u16(p + header_at::HEIGHT, h.height);
    flc_put_u16(p + header_at::DEPTH, h.depth);
    flc_put_u16(p + header_at::FLAGS, h.flags);
    flc_put_u32(p + header_at::SPEED, h.speed);
    flc_put_u16(p + header_at::ASPECTX, h.aspectx);
    flc_put_u16(p + header_at::ASPECTY, h.aspecty);
    flc_put_u32(p + header_at::OFRAME1, h.oframe1);
    flc_put_u32(p + header_at::OFRAME2, h.oframe2);
}

// A frame's and a chunk's fields: the size first, then the type.
namespace frame_at {
constexpr uint32_t SIZE = 0, TYPE = 4, CHUNKS = 6;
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
