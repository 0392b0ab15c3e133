// The chunk decoders.  Each takes the chunk's bytes (ChunkHeader first), the
// chunk's size, the delay and the target, and reads no byte outside the
// chunk.
#pragma once

#include <cstdint>

#include "flc/frame_target.h"

void decode_color_256(const uint8_t* chunk, uint32_t size, int32_t delay, const FrameTarget& target);
void decode_color_64(const uint8_t* chunk, uint32_t size, int32_t delay, const FrameTarget& target);
void decode_delta_flc(const uint8_t* chunk, uint32_t size, int32_t delay, const FrameTarget& target);
void decode_delta_fli(const uint8_t* chunk, uint32_t size, int32_t delay, const FrameTarget& target);
void decode_black(const uint8_t* chunk, uint32_t size, int32_t delay, const FrameTarget& target);
void decode_byte_run(const uint8_t* chunk, uint32_t size, int32_t delay, const FrameTarget& target);
void decode_fli_copy(const uint8_t* chunk, uint32_t size, int32_t delay, const FrameTarget& target);
