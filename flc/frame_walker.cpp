#include "flc/frame_walker.h"

#include "flc/decoders.h"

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

void decode_frame(const uint8_t* frame, uint32_t size, int32_t delay, const FrameTarget& target) {
    const FrameSink& sink = target.sink;
    // Without its chunk count a frame says nothing, not even that it is empty.
    if (size < 8) return;
    const uint16_t chunks = flc_u16(frame + 6);
    if (chunks == 0) {
        // an empty frame takes up one frame time, like an unchanged picture,
        // however short it is: no chunk of it is looked at
        sink.wait_frame_delay(sink.context, delay);
        sink.mark_picture_shown(sink.context);
        return;
    }
    // too short for its own header: there is no first chunk to walk
    if (size < FRAME_HEADER_SIZE) return;
    uint32_t pos = FRAME_HEADER_SIZE;
    uint32_t taken = 0;
    for (;;) {
        const uint32_t left = size - pos;
        // no room for the next chunk's header: the frame is over
        if (left < CHUNK_HEADER_SIZE) return;
        const uint8_t* chunk = frame + pos;
        uint32_t chunk_size = flc_u32(chunk);
        const uint16_t type = flc_u16(chunk + 4);
        // A chunk smaller than its header cannot say where the next one
        // starts (0 would keep the walk on this chunk for ever): the rest of
        // the frame is lost.
        if (chunk_size < CHUNK_HEADER_SIZE) return;
        // A chunk that claims more than its frame holds gets the bytes that
        // are there, so a frame cut short still shows what arrived.
        const bool cut = chunk_size > left;
        if (cut) chunk_size = left;
        if (ChunkDecoder decoder = chunk_decoder_for(type)) {
            decoder(chunk, chunk_size, delay, target);
        } else if (type != PSTAMP) {
            sink.unknown_chunk(sink.context, type, flc_u32(chunk));
        }
        if (cut) return;
        pos += chunk_size; // at most size: chunk_size <= left
        if (pos >= size) return;
        if (++taken >= chunks) return;
    }
}
