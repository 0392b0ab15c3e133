// What the clock part of the machine holds (pc/clock.cpp).  Inside of the
// machine: only pc/ includes this.
#pragma once

#include <cstdint>
#include <ctime>

namespace pc {

// The clock as a person at the machine has it.  Every state but `running`
// is paused as far as the program and the back ends are told.
//
//   running   --pause-->        paused
//   paused    --the program puts out a picture, at its check--> held
//   held      --nobody left to press a key--> running
//   paused, held, standing --step--> stepping, --step back--> seeking
//   stepping  --the next picture is out, at its check--> standing
//   seeking   --the picture sought is out--> arrived
//   arrived   --at the next check, presented--> standing
//   standing  --the program's next check--> held
//   any       --go on--> running
enum class PersonClock : uint8_t {
    running,
    paused,   // the tick count stands at frozen_ns
    held,     // paused with a picture out: the program stands at its check
    standing, // a step has stopped: held at the next check
    stepping, // paused, but running until one more picture is out
    seeking,  // a step back: stepping on, nothing presented, until seek_target is out
    arrived,  // the step back's picture is out: presented at the next check
};

// The count stands still (the time of day goes on without it).
constexpr bool stands(PersonClock c) {
    return c == PersonClock::paused || c == PersonClock::held || c == PersonClock::standing;
}
// Paused, but the count runs for a step forwards or back.
constexpr bool steps(PersonClock c) {
    return c == PersonClock::stepping || c == PersonClock::seeking || c == PersonClock::arrived;
}

struct Timer {
    uint64_t reads = 0;
    // the local time of day changes only with the second: converted once a second
    time_t converted_second = -1;
    uint64_t second_of_day = 0;

    // The machine's clock against the time of day, in nanoseconds: behind by
    // the pauses, ahead by the waits ended early.  Taken modulo a day.
    int64_t lag_ns = 0;
    PersonClock person = PersonClock::running;
    // One tick further on every read, until a key is taken: apart from the
    // person's clock, as it outlasts a pause made before the key is taken.
    bool hurry = false;
    int64_t frozen_ns = 0; // the machine's time of day when it stopped
    // The picture a step back stops at (0: the last of the loop, once its
    // length is known).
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
