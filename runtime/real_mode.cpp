/*
 * Turns real-mode segments into addresses the program can use and calls DOS and the BIOS through
 * pc interrupts. reset_real_mode comes first, as it fetches the base added to each address.
 */
#include "runtime/real_mode.h"

#include "base/little_endian.h"

#include <cstring>

#include "pc/pc.h"

uintptr_t low_memory_base = 0;
RealModeBuffer real_mode_buffer = {0, 0, 0, 0};
uint32_t saved_video_mode = 0;

void reset_real_mode() {
    low_memory_base = pc::extender_low_memory_base();
    real_mode_buffer = {0, 0, 0, 0};
    saved_video_mode = 0;
}

// On refusal returns 0 and leaves the record all zero.
uintptr_t alloc_real_mode_buffer() {
    real_mode_buffer = {0, 0, 0, 0};
    pc::Regs r;
    r.set_ah(0x48);
    r.set_bx(0x0800); // 2048 paragraphs: 32 KB
    pc::int86(0x21, r);
    if (r.carry) return 0;
    real_mode_buffer.segment = r.ax();
    real_mode_buffer.offset = 0;
    real_mode_buffer.size = 32768;
    // A segment counts units of 16 bytes: segment 0x2000 lies 0x20000 bytes above the base.
    real_mode_buffer.linear_address = low_memory_base + uintptr_t(real_mode_buffer.segment) * 16 + 0;
    return real_mode_buffer.linear_address;
}

uintptr_t real_mode_buffer_address() {
    // Worked out afresh, so a changed segment or offset takes effect.
    real_mode_buffer.linear_address =
        low_memory_base + uintptr_t(real_mode_buffer.segment) * 16 + real_mode_buffer.offset;
    return real_mode_buffer.linear_address;
}

uint32_t read_tick_count() {
    pc::tick_read();
    return get_u32(reinterpret_cast<const uint8_t*>(low_memory_base + 0x46C));
}

void save_video_mode() {
    pc::Regs r;
    r.set_ah(0x0F);
    pc::int86(0x10, r);
    saved_video_mode = r.al();
}

void restore_video_mode() {
    // 0 means that no mode was saved since the reset.
    if (saved_video_mode == 0) return;
    pc::Regs r;
    r.set_ah(0x00);
    r.set_al(uint8_t(saved_video_mode));
    pc::int86(0x10, r);
}
