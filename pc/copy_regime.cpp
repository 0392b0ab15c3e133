// One window's copying regime (pc/copy_regime.h).  A 640 x 480 picture
// moves the window five times a picture, and copying each new bank in whole
// and the whole window back out was more than a third of a pass while a
// delta frame writes a few lines: hence the told 64ths, and for a program
// that never reads the window, the writes written through.
#include "pc/copy_regime.h"

#include <algorithm>
#include <bit>

namespace pc {

uint64_t WindowCopy::all_blocks() const {
    const uint32_t count = (size_ + block_bytes() - 1) / block_bytes();
    return count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
}

// f(lo, hi) for each stretch of set blocks, in bytes.
template <typename F> void WindowCopy::for_each_stretch(uint64_t blocks, F f) const {
    const uint32_t block = block_bytes();
    while (blocks != 0) {
        int first = std::countr_zero(blocks);
        int run = std::countr_one(blocks >> first);
        blocks = run + first >= 64 ? 0 : blocks & ~(((uint64_t(1) << run) - 1) << first);
        f(uint32_t(first) * block, uint32_t(std::min<uint64_t>(uint64_t(first + run) * block, size_)));
    }
}

void WindowCopy::fill(uint8_t* window, uint8_t* video, uint32_t size, CopyRegime regime) {
    window_ = window;
    video_ = video;
    size_ = size;
    // every window of a real adapter is a power of two: a shift, not a
    // division, for each told write
    const uint32_t block = block_bytes();
    block_shift_ = (block & (block - 1)) == 0 ? std::countr_zero(block) : -1;
    regime_ = regime;
    told_ = 0;
    if (regime == CopyRegime::through) {
        stale_ = all_blocks();
        return;
    }
    stale_ = 0;
    std::memcpy(window, video, size);
    if (regime == CopyRegime::compared) filled_.assign(window, window + size);
}

void WindowCopy::set_written_through(bool on) {
    if (on) regime_ = CopyRegime::through;
    else if (regime_ == CopyRegime::through) regime_ = told_ ? CopyRegime::told : CopyRegime::whole;
}

void WindowCopy::copy_back(uint32_t lo, uint32_t hi) {
    if (regime_ != CopyRegime::compared) {
        std::memcpy(video_ + lo, window_ + lo, hi - lo);
        return;
    }
    const uint8_t* was = filled_.data();
    for (uint32_t i = lo; i < hi; ++i)
        if (window_[i] != was[i]) video_[i] = window_[i];
}

void WindowCopy::write_back(bool at_switch) {
    const uint64_t told = told_;
    told_ = 0;
    if (regime_ == CopyRegime::told) regime_ = CopyRegime::whole;
    // a window written through has put every write into video memory already
    if (regime_ == CopyRegime::through) return;
    if (!at_switch || told == 0) return copy_back(0, size_);
    for_each_stretch(told, [&](uint32_t lo, uint32_t hi) { copy_back(lo, hi); });
}

void WindowCopy::settle() {
    for_each_stretch(stale_, [&](uint32_t lo, uint32_t hi) { std::memcpy(window_ + lo, video_ + lo, hi - lo); });
    stale_ = 0;
}

} // namespace pc
