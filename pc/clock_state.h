// What the clock part of the machine holds (pc/clock.cpp).  Inside of the
// machine: only pc/ includes this.
#pragma once

#include <cstdint>
#include <ctime>

namespace pc {

struct Timer {
    uint64_t reads = 0;
    // the local time of day changes only with the second: converted once a second
    time_t converted_second = -1;
    uint64_t second_of_day = 0;

    // The machine's clock against the time of day, in nanoseconds: behind by
    // the pauses, ahead by the waits ended early.  Taken modulo a day.
    int64_t lag_ns = 0;
    bool paused = false;   // the tick count stands at frozen_ns
    bool stepping = false; // paused, but running until one more picture is out
    bool held = false;     // paused with a picture out: the program stands at its check
    bool hold_next = false; // a step has stopped: held at the next check
    bool hurry = false;    // one tick further on every read, until a key is taken
    int64_t frozen_ns = 0; // the machine's time of day when it stopped
    // A step back: stepping on, nothing presented, until the picture numbered
    // seek_target is out (0: the last of the loop, once its length is known).
    bool seeking = false;
    bool seek_reached = false;
    int seek_target = 0;
    int seek_wraps = 0; // times the numbers started again meanwhile

    // Idling: reads of one tick value with nothing else between them.
    uint32_t last_value = 0;
    uint32_t unchanged_reads = 0;
    bool spinning = false; // the reads are a wait loop: sleep between them
    bool activity = false; // a call into the PC other than a tick read came
    bool waiting = false;  // the wait loop has slept since the last such call

    // Presentation to the back ends that show the screen to a person.
    int64_t last_present_ns = INT64_MIN / 2;
};

} // namespace pc
