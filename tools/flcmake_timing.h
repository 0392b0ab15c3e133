// One delay for every frame: the pictures of a GIF or WebP, each with a
// time of its own, as frames of one common step.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace flcmake {

struct FrameTiming {
    uint32_t step = 0;           // the file's speed, in its own unit
    std::vector<uint32_t> steps; // frames for each picture (at least 1)
    bool within_half_unit = true; // false: some picture is shorter than half a unit
};

// delays_ms: each picture's time; units_per_second: 1000 (FLC) or 70 (FLI).
// The greatest step for which every picture's end, as a whole number of
// steps, lies within half a unit of its exact time.
FrameTiming common_step(const std::vector<uint32_t>& delays_ms, uint32_t units_per_second);

// One constant delay that pictures of these times were written from, as
// a format of coarser steps carries it: each picture's time a whole number
// of that delay (a picture that lasts several frames), each a whole number
// of `unit_ms` (10 for a GIF, 1 for a WebP), and their running total never
// a unit from the delay's (57.143 ms as 60, 60, 50, 60, ... hundredths).
// The longest such delay: for times that truly vary, the longest common
// step within that unit; none when it would take more than 65535 frames.
struct ConstantDelay {
    double ms = 0;                // the mean
    double lo_ms = 0, hi_ms = 0;  // the delays that round to these times
    std::vector<uint32_t> steps;  // frames for each picture
};
std::optional<ConstantDelay> constant_delay(const std::vector<uint32_t>& delays_ms, uint32_t unit_ms);

// The delay in a file's unit (1000 or 70 a second) that these times were
// most likely written from: a whole number of that unit within lo and hi
// where there is one, else of the other FLIC unit (the times came from a
// FLIC file, which counts in whole units), else the mean, each to the
// nearest unit.
uint32_t speed_in_units(const ConstantDelay& d, uint32_t units_per_second);

// The player's wait for a frame of `ms`: whole ticks of 1/18 s, to the
// nearest; 0 is no wait at all.
uint32_t player_ms(double ms);

} // namespace flcmake
