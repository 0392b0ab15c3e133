#include "tools/flcmake_timing.h"

#include <algorithm>

namespace flcmake {

namespace {

// Times in units are kept as exact fractions: thousandths of a unit per ms
// of input, so 1 ms is units_per_second thousandths of a unit.
bool fits(uint64_t step, const std::vector<uint64_t>& ends, uint64_t den, std::vector<uint32_t>* steps) {
    uint64_t before = 0;
    if (steps) steps->clear();
    for (uint64_t end : ends) {
        const uint64_t s = step * den;
        const uint64_t k = (2 * end + s) / (2 * s); // nearest whole number of steps
        const uint64_t at = k * s;
        const uint64_t off = at > end ? at - end : end - at;
        if (k <= before || 2 * off > den) return false;
        if (steps) steps->push_back(uint32_t(k - before));
        before = k;
    }
    return true;
}

} // namespace

FrameTiming common_step(const std::vector<uint32_t>& delays_ms, uint32_t units_per_second) {
    const uint64_t den = 1000;
    std::vector<uint64_t> ends;
    uint64_t total = 0;
    uint64_t shortest = UINT64_MAX;
    for (uint32_t ms : delays_ms) {
        total += uint64_t(ms) * units_per_second;
        ends.push_back(total);
        shortest = std::min(shortest, uint64_t(ms) * units_per_second);
    }
    FrameTiming t;
    if (ends.empty()) return t;
    // no picture shorter than one step (give or take the half unit)
    for (uint64_t step = shortest / den + 1; step >= 1; --step)
        if (fits(step, ends, den, &t.steps)) {
            t.step = uint32_t(step);
            return t;
        }
    // Some picture is shorter than half a unit: each still gets its frame,
    // and the loop grows by what that adds.
    t.step = 1;
    t.within_half_unit = false;
    t.steps.clear();
    uint64_t before = 0;
    for (uint64_t end : ends) {
        const uint64_t k = std::max(before + 1, (2 * end + den) / (2 * den));
        t.steps.push_back(uint32_t(k - before));
        before = k;
    }
    return t;
}

} // namespace flcmake
