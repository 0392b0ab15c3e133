// COLOR_256 and COLOR_64: palette packets, written to the DAC the moment
// they are decoded.  They neither touch the picture nor wait.
#include "flc/byte_reader.h"
#include "flc/decoders.h"
#include "flc/flc_format.h"

namespace flc {
namespace {

// A packet whose triples run past the chunk keeps the entries that arrived
// whole; the chunk ends there.
Damage decode_palette_packets(Chunk chunk, int scale, const FrameSink& sink) {
    Damage damage;
    if (chunk.size() < CHUNK_HEADER_SIZE + 2) {
        damage.add(DamageKind::chunk_cut_short);
        return damage;
    }
    ByteReader in(chunk.subspan(CHUNK_HEADER_SIZE));
    uint32_t packets = in.u16();
    // The index is only set here: a skip moves on from where the last packet
    // ended.  The DAC takes the low 8 bits, so running past 255 wraps to 0.
    int32_t index = 0;
    for (uint32_t p = 0; p < packets; ++p) {
        uint8_t skip = in.u8();
        uint32_t count = in.u8();
        if (!in.ok) {
            damage.add(DamageKind::chunk_cut_short);
            return damage;
        }
        if (count == 0) count = 256;
        index += skip;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* rgb = in.take(3);
            if (!rgb) {
                damage.add(DamageKind::chunk_cut_short);
                return damage;
            }
            if (index > 255) damage.add(DamageKind::palette_past_255);
            sink.set_palette_entry(sink.context, index & 0xFF, rgb[0] * scale, rgb[1] * scale, rgb[2] * scale);
            ++index;
        }
    }
    return damage;
}

} // namespace

Damage decode_color_256(Chunk chunk, int32_t, const FrameTarget& target) {
    return decode_palette_packets(chunk, 1, target.sink);
}

// 6-bit components on the 8-bit scale, so that the writer's shift hands them
// to the DAC unchanged.
Damage decode_color_64(Chunk chunk, int32_t, const FrameTarget& target) {
    return decode_palette_packets(chunk, 4, target.sink);
}

} // namespace flc
