// COLOR_256 and COLOR_64: palette packets, written to the DAC the moment
// they are decoded.  They neither touch the picture nor wait.
#include "flc/byte_reader.h"
#include "flc/decoders.h"
#include "flc/flc_format.h"

namespace {

// A packet whose triples run past the chunk keeps the entries that arrived
// whole; the chunk ends there.
void decode_palette_packets(const uint8_t* chunk, uint32_t size, int scale, const FrameSink& sink) {
    if (size <= CHUNK_HEADER_SIZE) return;
    ByteReader in(chunk + CHUNK_HEADER_SIZE, size - CHUNK_HEADER_SIZE);
    uint32_t packets = in.u16();
    // The index is only set here: a skip moves on from where the last packet
    // ended.  The DAC takes the low 8 bits, so running past 255 wraps to 0.
    int32_t index = 0;
    for (uint32_t p = 0; p < packets && in.ok; ++p) {
        uint8_t skip = in.u8();
        uint32_t count = in.u8();
        if (!in.ok) return;
        if (count == 0) count = 256;
        index += skip;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* rgb = in.take(3);
            if (!rgb) return;
            sink.set_palette_entry(sink.context, index & 0xFF, rgb[0] * scale, rgb[1] * scale, rgb[2] * scale);
            ++index;
        }
    }
}

} // namespace

void decode_color_256(const uint8_t* chunk, uint32_t size, int32_t, const FrameTarget& target) {
    decode_palette_packets(chunk, size, 1, target.sink);
}

// 6-bit components on the 8-bit scale, so that the writer's shift hands them
// to the DAC unchanged.
void decode_color_64(const uint8_t* chunk, uint32_t size, int32_t, const FrameTarget& target) {
    decode_palette_packets(chunk, size, 4, target.sink);
}
