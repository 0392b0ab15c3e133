#include "flc/frame_walker.h"

namespace flc {

ChunkDecoder chunk_decoder_for(uint16_t type) {
    static const struct {
        uint16_t type;
        ChunkDecoder decoder;
    } table[] = {
        {COLOR_256, decode_color_256}, {DELTA_FLC, decode_delta_flc}, {COLOR_64, decode_color_64},
        {DELTA_FLI, decode_delta_fli}, {BLACK, decode_black},         {BYTE_RUN, decode_byte_run},
        {FLI_COPY, decode_fli_copy},
    };
    for (const auto& entry : table)
        if (entry.type == type) return entry.decoder;
    return nullptr;
}

Damage decode_frame(std::span<const uint8_t> frame, int32_t delay, const FrameTarget& target) {
    const FrameSink& sink = target.sink;
    Damage damage;
    // 64 bits: a size field near 4 GB is no longer than the frame in any case
    const uint64_t size = frame.size();
    if (size < 4 || flc_u32(frame.data()) > size) damage.add(DamageKind::frame_cut_short);
    // Without its chunk count a frame says nothing, not even that it is empty.
    if (size < 8) {
        if (size >= 4 && !damage.any()) damage.add(DamageKind::size_field_lies);
        return damage;
    }
    const uint16_t chunks = flc_u16(frame.data() + frame_at::CHUNKS);
    if (chunks == 0) {
        // an empty frame takes up one frame time, like an unchanged picture,
        // however short it is: no chunk of it is looked at
        sink.wait_frame_delay(sink.context, delay);
        sink.mark_picture_shown(sink.context);
        return damage;
    }
    // too short for its own header: there is no first chunk to walk
    if (size < FRAME_HEADER_SIZE) {
        if (!damage.has(DamageKind::frame_cut_short)) damage.add(DamageKind::size_field_lies);
        return damage;
    }
    uint64_t pos = FRAME_HEADER_SIZE;
    uint32_t taken = 0;
    for (;;) {
        const uint64_t left = size - pos;
        // No room for the next chunk's header: the frame is over.  Bytes
        // short of a header at the end of a frame are padding unless the
        // frame itself was cut.
        if (left < CHUNK_HEADER_SIZE) return damage;
        const uint8_t* chunk = frame.data() + pos;
        uint64_t chunk_size = flc_u32(chunk);
        const uint16_t type = flc_u16(chunk + frame_at::TYPE);
        // A chunk smaller than its header cannot say where the next one
        // starts (0 would keep the walk on this chunk for ever): the rest of
        // the frame is lost.
        if (chunk_size < CHUNK_HEADER_SIZE) {
            damage.add(DamageKind::size_field_lies);
            return damage;
        }
        // A chunk that claims more than its frame holds gets the bytes that
        // are there, so a frame cut short still shows what arrived.
        const bool cut = chunk_size > left;
        // Inside a frame that the file cut, the chunk's size is no lie of
        // its own.
        if (cut) {
            chunk_size = left;
            if (!damage.has(DamageKind::frame_cut_short)) damage.add(DamageKind::size_field_lies);
        }
        if (ChunkDecoder decoder = chunk_decoder_for(type)) {
            damage += decoder(Chunk(chunk, size_t(chunk_size)), delay, target);
        } else if (type != PSTAMP) {
            damage.add(DamageKind::unknown_chunk);
            sink.unknown_chunk(sink.context, type, flc_u32(chunk));
        }
        if (cut) return damage;
        pos += chunk_size; // at most size: chunk_size <= left
        if (pos >= size) return damage;
        if (++taken >= chunks) return damage;
    }
}

} // namespace flc
