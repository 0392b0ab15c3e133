// The frame walker, the picture it paints and the display pacing that all
// pixel chunks share.
#pragma once

#include <cstdint>

#include "flc/flc_format.h"

// The current picture: flc_header.width x flc_header.height bytes, row after row.
extern uint8_t* frame_buffer;
// The tick at which the last picture finished reaching the screen.
extern int32_t last_display_tick;

// Wait until `delay` ticks have passed since last_display_tick (busy wait on
// the BIOS tick count; ends at midnight too).
void wait_frame_delay(int32_t delay);
// last_display_tick := a fresh reading of the tick count
void mark_picture_shown();

// Apply one frame (its FrameHeader first, `size` bytes in all).
void decode_frame(const uint8_t* frame, uint32_t size, int32_t delay);

using ChunkDecoder = void (*)(const uint8_t* chunk, uint32_t size, int32_t delay);
// The dispatch table: the decoder for a chunk type, or nullptr.
ChunkDecoder chunk_decoder_for(uint16_t type);

// Program-wide state of subsystem 4 back to its start values (a new run).
void reset_frame_walker();
