// The frame walker: one frame's chunks, each to the decoder for its type.
#pragma once

#include <cstdint>

#include "flc/flc_format.h"
#include "flc/frame_target.h"

// Apply one frame (its FrameHeader first, `size` bytes in all) to the
// target's picture.
void decode_frame(const uint8_t* frame, uint32_t size, int32_t delay, const FrameTarget& target);

using ChunkDecoder = void (*)(const uint8_t* chunk, uint32_t size, int32_t delay, const FrameTarget& target);
// The dispatch table: the decoder for a chunk type, or nullptr.
ChunkDecoder chunk_decoder_for(uint16_t type);
