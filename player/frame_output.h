// The player's frame sink: the decoders' picture is player.frame_buffer,
// their waits are paced on the BIOS tick count against last_display_tick,
// and what they put out goes to the display.
#pragma once

#include <cstdint>

#include "flc/frame_target.h"

// Wait until `delay` ticks have passed since last_display_tick (busy wait on
// the BIOS tick count; ends at midnight too).
void wait_frame_delay(int32_t delay);
// last_display_tick := a fresh reading of the tick count
void mark_picture_shown();
// The number of the picture being played, told to the machine.
void announce_picture();

// The current picture with the player's sink, for decode_frame.
flc::FrameTarget player_frame_target();
