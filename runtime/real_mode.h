// The programs' access to real-mode memory and BIOS services through the
// extender: the view of the first megabyte, the conventional-memory block
// for the VESA BIOS calls, the tick count and the video mode.  Below the
// display and the player; the frame decoders never see it.
#pragma once

#include <cstdint>

extern uintptr_t low_memory_base;

struct RealModeBuffer {
    uint16_t segment;
    uint32_t offset;
    uint32_t size;
    uintptr_t linear_address;
};
extern RealModeBuffer real_mode_buffer;
extern uint32_t saved_video_mode;

uintptr_t alloc_real_mode_buffer();
uintptr_t real_mode_buffer_address();
uint32_t read_tick_count();
void save_video_mode();
void restore_video_mode();

// Program-wide state of this layer back to its start values (a new run).
void reset_real_mode();
