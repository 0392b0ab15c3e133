// A small writer of FLIC files: the header, frames and chunks, byte by byte.
// It serves the sample maker and the tests' fixtures alike; it writes what
// it is told, damaged files included.
#pragma once

#include <cstdint>
#include <vector>

#include "base/little_endian.h"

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

// ---- chunk data encoders -------------------------------------------------
// Each returns the data of one chunk (without its 6-byte ChunkHeader), ready
// for FlicWriter::chunk.  Pictures are width x height palette indices, row
// after row; palettes are 256 red, green, blue triples.

// BYTE_RUN: every row run-length coded (positive counts repeat a byte,
// negative counts copy bytes), each row led by its packet count.
std::vector<uint8_t> encode_byte_run(const uint8_t* pixels, int width, int height);
// FLI_COPY: the picture as it stands.
std::vector<uint8_t> encode_fli_copy(const uint8_t* pixels, int width, int height);
// DELTA_FLC: the rows that differ, as word runs, with line skips in front
// and a last-pixel word for an odd width.  No change at all gives 0 lines.
std::vector<uint8_t> encode_delta_flc(const uint8_t* before, const uint8_t* after, int width, int height);
// DELTA_FLI: the rows from the first to the last that differ, as byte runs.
std::vector<uint8_t> encode_delta_fli(const uint8_t* before, const uint8_t* after, int width, int height);

// One palette packet: `skip` entries passed over, then rgb.size() / 3
// entries set (1 to 256; 256 is written as a count of 0).
struct PalettePacket {
    uint8_t skip = 0;
    std::vector<uint8_t> rgb;
};
// COLOR_256 and COLOR_64 share this layout; the components are written as
// given (0 to 255 for COLOR_256, 0 to 63 for COLOR_64).
std::vector<uint8_t> encode_palette_packets(const std::vector<PalettePacket>& packets);
// The entries of `after` that differ from `before` (every entry when before
// is null), as few packets as fit.  No difference gives 0 packets.
std::vector<uint8_t> encode_palette_changes(const uint8_t* before, const uint8_t* after);

// ---- whole animations ----------------------------------------------------
// Builds a file picture by picture, as the format's own tools lay it out:
// the first frame a full palette and a BYTE_RUN picture, every later frame
// the palette changes and a delta (or a BYTE_RUN picture where that is
// smaller), and at the end the ring frame that turns the last picture back
// into the first, with oframe1/oframe2 on the first two frames.
struct FlicAnimation {
    enum class Delta { flc, fli };

    // FLC_ID: COLOR_256 and DELTA_FLC; FLI_ID: COLOR_64 (6-bit components)
    // and DELTA_FLI, frames from offset 128 with no offsets in the header.
    FlicAnimation(uint16_t id, uint16_t width, uint16_t height, uint32_t speed);

    // pixels: width x height; palette: 768 components on the 8-bit scale
    void add_picture(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& palette);
    // Ring frame, header size, frame count and offsets.
    std::vector<uint8_t> finish();

    FlicWriter writer;
    uint16_t id;
    Delta delta;

  private:
    void add_frame(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& palette, bool full);
    std::vector<uint8_t> palette_in_file(const std::vector<uint8_t>& palette) const;
    std::vector<uint8_t> first_pixels, first_palette;
    std::vector<uint8_t> last_pixels, last_palette;
    bool started = false;
};
