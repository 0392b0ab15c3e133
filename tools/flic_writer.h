// A small writer of FLIC files: the header, frames and chunks, byte by byte.
// It serves the sample maker and the tests' fixtures alike; it writes what
// it is told, damaged files included.
#pragma once

#include <cstdint>
#include <vector>

struct FlicWriter {
    std::vector<uint8_t> bytes;
    uint16_t width, height;

    // id FLC_ID (0xAF12) or FLI_ID (0xAF11); speed in the file's own unit
    FlicWriter(uint16_t id, uint16_t width, uint16_t height, uint32_t speed);

    // Frames.  begin_frame/end_frame bracket the chunks of one frame; the
    // frame's size and chunk count are filled in by end_frame.
    void begin_frame(uint16_t type = 0xF1FA);
    void chunk(uint16_t type, const std::vector<uint8_t>& data);
    void end_frame();
    // a whole frame with its chunks, in one call
    void frame(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& chunks);
    // bytes as they stand (a damaged frame, trailing garbage)
    void raw(const std::vector<uint8_t>& data);

    // Fill in the header's size and frame count (the frames of type F1FA
    // before the ring frame, as the format counts them) and, when
    // set_offsets, oframe1/oframe2 from the first two F1FA frames.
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
