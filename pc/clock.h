// The timer and the machine's clock (pc/clock.cpp).  Inside of the machine:
// only pc/ includes this.
#pragma once

#include <cstdint>

#include "base/monotonic.h"

namespace pc {

// BIOS data area (segment 0040h, as linear addresses)
constexpr uint32_t bda_timer = 0x46C;
constexpr uint32_t bda_midnight = 0x470;

struct Machine;

void timer_update(); // real clock into 0040:006C
// The program reads the tick count, or looks at the keyboard.  Both are
// where what it has put out is presented, and where a paused machine holds
// it.
void clock_tick_read();
void clock_keyboard_look();
void clock_key_taken(); // the program took a key from the buffer
// The program numbered the picture it put out (`before`: the number it had).
void clock_picture_numbered(int before, int number, int count);
// Sleep until `deadline_ns` (monotonic) or until a back end's descriptor
// wakes, servicing back ends as they come due.
void idle_until(int64_t deadline_ns);
using base::monotonic_ns;
void service_due_backends(Machine& machine);
// The earliest due time of the back ends, after one of them changed.
void recompute_next_backend(Machine& machine);

// What the idle clock asks of the keyboard, which reads the terminal on
// standard input (pc/keyboard.cpp).
int stdin_wake_descriptor(); // -1: nothing on standard input wakes the machine
void stdin_typed_while_idle();
// A wait loop of the program first sleeps, and a call into the PC ends it.
void stdin_wait_begins();
void stdin_wait_ends();

} // namespace pc
