// One delay for every frame: the pictures of a GIF or WebP, each with a
// time of its own, as frames of one common step.
#pragma once

#include <cstdint>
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

} // namespace flcmake
