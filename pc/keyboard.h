// The BIOS keyboard buffer and what fills it (pc/keyboard.cpp).  Inside of the
// machine: only pc/ includes this.
#pragma once

#include <cstdint>

#include "pc/pc.h"

namespace pc {

// BIOS data area (segment 0040h, as linear addresses)
constexpr uint32_t bda_kbd_head = 0x41A;
constexpr uint32_t bda_kbd_tail = 0x41C;
constexpr uint32_t bda_kbd_start = 0x41E;
constexpr uint32_t bda_kbd_end = 0x43E;

void keyboard_reset();
void keyboard_poll_sources(bool wait); // stdin or script into the BIOS buffer
void int16(Regs& r);
void stdin_keys_start();
void stdin_keys_stop();
// INT 21h's view of standard input
bool dos_stdin_ready();
uint8_t dos_stdin_read();

} // namespace pc
