/*
 * Keeps picture times as exact fractions and gathers a run of pictures into frames with repeat
 * counts. The clock rounds the running total, not each step, and the builder holds one picture
 * back until a different one or finish() ends it.
 */
#include "tools/export_timing.h"

#include <cstring>

#include "flc/frame_delay.h"
#include "flc/loop.h"

ExactTime file_picture_time(const flc::FlcHeader& header) {
    return {header.speed, header.id == flc::FLI_ID ? 70u : 1000u};
}

ExactTime player_picture_time(int32_t ticks) {
    // A negative tick count becomes 0 first, since the unsigned cast would make it enormous.
    return {uint64_t(ticks < 0 ? 0 : ticks) * flc::TIMER_PERIODS_PER_TICK, flc::TIMER_HZ};
}

DriftFreeClock::DriftFreeClock(ExactTime picture_time, uint32_t units_per_second)
    : picture_time_(picture_time), units_per_second_(units_per_second) {
    if (picture_time_.den == 0) picture_time_ = {0, 1};
}

uint64_t DriftFreeClock::next(uint64_t count) {
    pictures_ += count;
    // 128 bits: a 32-bit speed times 65536, a pass of millions of pictures
    // and 1000 units a second do not fit 64
    using u128 = unsigned __int128;
    const u128 exact_twice = u128(pictures_) * picture_time_.num * units_per_second_ * 2;
    const u128 den = picture_time_.den;
    // Adding half the divisor rounds halves up. With 1/70 second pictures and 100 units a second
    // the totals run 1, 3, 4, 6, so the steps are 1, 2, 1, 2.
    const uint64_t total = uint64_t((exact_twice + den) / (den * 2));
    const uint64_t step = total - units_;
    units_ = total;
    return step;
}

bool looks_the_same(const LoopBuilder::Picture& a, const uint8_t* indices, const uint8_t* dac, size_t pixels) {
    if (a.indices.size() != pixels) return false;
    const bool same_palette = std::memcmp(a.dac.data(), dac, 768) == 0;
    if (same_palette && std::memcmp(a.indices.data(), indices, pixels) == 0) return true;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t p = a.indices[i], q = indices[i];
        // Equal indices settle a pixel only under equal palettes; otherwise the low 6 bits of each
        // component decide.
        if (p == q && same_palette) continue;
        const uint8_t* x = &a.dac[size_t(p) * 3];
        const uint8_t* y = &dac[size_t(q) * 3];
        if ((x[0] & 63) != (y[0] & 63) || (x[1] & 63) != (y[1] & 63) || (x[2] & 63) != (y[2] & 63)) return false;
    }
    return true;
}

bool LoopBuilder::add(const uint8_t* indices, const uint8_t* dac, size_t pixels) {
    ++pictures_;
    if (pictures_ == 1) {
        first_.indices.assign(indices, indices + pixels);
        first_.dac.assign(dac, dac + 768);
        pending_ = first_;
        pending_count_ = 1;
        return true;
    }
    if (looks_the_same(pending_, indices, dac, pixels)) {
        ++pending_count_;
        return true;
    }
    // The callback sees pending_ itself, which is overwritten right after, so it must use the
    // picture before it returns.
    const bool ok = emit_(pending_, pending_count_);
    pending_.indices.assign(indices, indices + pixels);
    pending_.dac.assign(dac, dac + 768);
    pending_count_ = 1;
    return ok;
}

bool LoopBuilder::finish() {
    if (pictures_ == 0) return true;
    if (flc::loop_pictures(pictures_, looks_the_same(first_, pending_.indices.data(), pending_.dac.data(),
                                                     pending_.indices.size())) < pictures_) {
        // Only one picture time is taken off: a last frame standing for 3 pictures goes out with
        // 2, and one standing for a single picture is dropped.
        --pending_count_;
        ring_left_out_ = true;
    }
    if (pending_count_ == 0) return true;
    return emit_(pending_, pending_count_);
}
