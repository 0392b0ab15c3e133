#include "tools/flcmake_timing.h"

#include <algorithm>
#include <cmath>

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

std::optional<ConstantDelay> constant_delay(const std::vector<uint32_t>& delays_ms, uint32_t unit_ms) {
    if (delays_ms.empty() || unit_ms == 0) return std::nullopt;
    std::vector<uint64_t> ends;
    uint64_t total = 0;
    for (uint32_t d : delays_ms) ends.push_back(total += d);
    // the number of frames in all, from one a picture up; a delay under the
    // format's unit is not one it could have carried
    const uint64_t most = std::min<uint64_t>(total / unit_ms, 65535);
    uint64_t tries = 0;
    for (uint64_t frames = ends.size(); frames <= most; ++frames) {
        if ((tries += ends.size()) > 50'000'000) break;  // times this varied have no one delay
        const double delay = double(total) / double(frames);
        ConstantDelay found;
        found.ms = delay;
        uint64_t before = 0;
        bool fits = true;
        for (uint64_t end : ends) {
            const uint64_t k = uint64_t(std::llround(double(end) / delay));
            if (k <= before || std::fabs(double(end) - delay * double(k)) >= double(unit_ms)) {
                fits = false;
                break;
            }
            found.steps.push_back(uint32_t(k - before));
            before = k;
        }
        if (!fits) continue;
        found.lo_ms = 0;
        found.hi_ms = 1e300;
        uint64_t at = 0;
        for (size_t i = 0; i < ends.size(); ++i) {
            at += found.steps[i];
            found.lo_ms = std::max(found.lo_ms, (double(ends[i]) - unit_ms / 2.0) / double(at));
            found.hi_ms = std::min(found.hi_ms, (double(ends[i]) + unit_ms / 2.0) / double(at));
        }
        if (found.lo_ms > found.hi_ms) found.lo_ms = found.hi_ms = delay;
        return found;
    }
    return std::nullopt;
}

uint32_t speed_in_units(const ConstantDelay& d, uint32_t units_per_second) {
    // a whole number of units per second / 1000 ms within lo and hi, the
    // nearest to the mean
    const auto whole_within = [&](double per_second) -> std::optional<double> {
        const double scale = per_second / 1000.0;
        const double lo = std::ceil(d.lo_ms * scale - 1e-9), hi = std::floor(d.hi_ms * scale + 1e-9);
        if (lo > hi) return std::nullopt;
        return std::clamp(std::floor(d.ms * scale + 0.5), lo, hi) / scale;
    };
    // the file's own unit first, then the other FLIC unit, then the mean
    const double other = units_per_second == 70 ? 1000 : 70;
    const double ms = whole_within(units_per_second).value_or(whole_within(other).value_or(d.ms));
    const double speed = std::floor(ms * units_per_second / 1000.0 + 0.5);
    return uint32_t(std::max(1.0, std::min(speed, 4294967295.0)));
}

uint32_t player_ms(double ms) {
    const double ticks = std::floor(ms * 18.0 / 1000.0 + 0.5);
    return uint32_t(std::lround(ticks * 1000.0 / 18.0));
}

} // namespace flcmake
