// The wait between frames as the player takes it from the header's speed:
// to the nearest tick of 18 a second, and at most one minute.  A speed from
// a damaged header can ask for weeks between pictures; since the wait does
// not look at the keyboard, Esc would then go unheard: one minute is far
// beyond any real animation and still leaves the user in charge.  flcinfo
// states the same figure, so it is computed here once.
#pragma once

#include <cstdint>

#include "flc/flc_format.h"

namespace flc {

// The tick those waits count: 65536 periods of the PC's 1193180 Hz timer
// (about 18.2 a second; the rounding above takes 18).
constexpr uint32_t TIMER_PERIODS_PER_TICK = 65536;
constexpr uint32_t TIMER_HZ = 1193180;

constexpr int64_t LONGEST_DELAY_TICKS = 18 * 60;

inline int32_t player_delay_ticks(const FlcHeader& header) {
    // 64 bits: 18 times a 32-bit speed does not fit 32
    const int64_t ticks = header.id == FLI_ID ? (int64_t(header.speed) * 18 + 35) / 70 // 1/70 second
                                              : (int64_t(header.speed) * 18 + 500) / 1000; // milliseconds
    return int32_t(ticks < LONGEST_DELAY_TICKS ? ticks : LONGEST_DELAY_TICKS);
}

} // namespace flc
