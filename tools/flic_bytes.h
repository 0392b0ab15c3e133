// FLIC files byte by byte: the header, frames and chunks laid out as they
// are told, damaged files included (the tests' fixtures).  The frame
// builder (tools/flcmake_file.h) writes every whole file through it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "flc/flc_format.h"

struct FlicWriter {
    std::vector<uint8_t> bytes;
    uint16_t width, height;

    // id FLC_ID or FLI_ID; speed in the file's own unit.  The header is a
    // depth of 8, square pixels and the flags of a file written and closed.
    FlicWriter(uint16_t id, uint16_t width, uint16_t height, uint32_t speed);

    // Frames.  begin_frame/end_frame bracket the chunks of one frame; the
    // frame's size and chunk count are filled in by end_frame.
    void begin_frame(uint16_t type = flc::FRAME_TYPE);
    void chunk(uint16_t type, const std::vector<uint8_t>& data);
    void end_frame();
    // a whole frame with its chunks, in one call
    void frame(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& chunks);
    // bytes as they stand (a damaged frame, trailing garbage)
    void raw(const std::vector<uint8_t>& data);

    // Fill in the header's size and frame count (the frames of type
    // FRAME_TYPE before the ring frame, as the format counts them) and, when
    // set_offsets, oframe1/oframe2 from the first two such frames.
    std::vector<uint8_t> finish(bool set_offsets = true);

    // Positions of the frames written so far.
    std::vector<uint32_t> frame_offsets;

    void put_u16(uint32_t at, uint16_t v);
    void put_u32(uint32_t at, uint32_t v);

  private:
    uint32_t frame_start = 0;
    uint16_t frame_chunks = 0;
    bool in_frame = false;
    std::vector<uint16_t> frame_types;
};

// Little-endian appenders for building chunk data by hand.
void append_u8(std::vector<uint8_t>& out, uint8_t v);
void append_u16(std::vector<uint8_t>& out, uint16_t v);
void append_u32(std::vector<uint8_t>& out, uint32_t v);
