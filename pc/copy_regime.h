// How what a program writes through one graphics window reaches video
// memory: the window is the first megabyte at its address, and the bytes
// there are copied in from video memory and back in one of four regimes.
// Only pc/ and tests include this.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace pc {

enum class CopyRegime : uint8_t {
    // Filled whole when placed or moved; copied back whole, as nothing was
    // told of since the last copy back.
    whole,
    // Filled whole; the program told of its writes, and at a bank switch only
    // the 64ths of the window it told of go back.
    told,
    // The program only writes and tells every write: each told write goes on
    // into video memory at once, and a moved window is not filled; its
    // stale 64ths are filled only when the machine itself reads the window.
    through,
    // Two windows placed, which may show the same video memory: only bytes
    // that differ from what the window was filled with go back (the told
    // 64ths at a bank switch), so that the other window's writes survive.
    compared,
};

class WindowCopy {
public:
    CopyRegime regime() const { return regime_; }
    bool written_through() const { return regime_ == CopyRegime::through; }

    // From now on the `size` bytes at `window` show the video memory at
    // `video`: copied in, or written through and marked stale.
    void fill(uint8_t* window, uint8_t* video, uint32_t size, CopyRegime regime);
    // Said after a mode set: the writes go straight through from now on, or
    // no longer do (the window was filled when placed).
    void set_written_through(bool on);
    // Written through no more: the window shows its video memory whole, and
    // what is written into it goes back as any window's does.
    void stop_writing_through() {
        settle();
        set_written_through(false);
    }

    // The program wrote bytes lo .. lo + count of the window (within it).
    void tell(uint32_t lo, uint32_t count) {
        if (regime_ == CopyRegime::through) {
            std::memcpy(video_ + lo, window_ + lo, count);
            return;
        }
        told_ |= blocks(lo, count);
        if (regime_ == CopyRegime::whole) regime_ = CopyRegime::told;
    }
    // The program's block move into the window, told at once.
    void write(uint32_t lo, const uint8_t* from, uint32_t count) {
        if (regime_ != CopyRegime::through) {
            std::memcpy(window_ + lo, from, count);
            return tell(lo, count);
        }
        // straight into video memory; the window's bytes there are filled
        // when the machine reads them
        std::memcpy(video_ + lo, from, count);
        stale_ |= blocks(lo, count);
    }

    // Video memory up to date with the writes through the window: at a bank
    // switch only what was told of (any other copy back takes the whole
    // window, so that a write nobody told of is never lost there).
    void write_back(bool at_switch);
    // The stale 64ths filled: the window shows its video memory whole.
    void settle();

private:
    uint32_t block_bytes() const { return (size_ + 63) / 64; }
    uint32_t block_of(uint32_t at) const { return block_shift_ >= 0 ? at >> block_shift_ : at / block_bytes(); }
    // The 64ths that bytes lo .. lo + count touch.
    uint64_t blocks(uint32_t lo, uint32_t count) const {
        const uint32_t first = block_of(lo), last = block_of(lo + count - 1);
        const uint64_t upto = last >= 63 ? ~uint64_t(0) : (uint64_t(1) << (last + 1)) - 1;
        return upto & ~((uint64_t(1) << first) - 1);
    }
    uint64_t all_blocks() const;
    template <typename F> void for_each_stretch(uint64_t blocks, F f) const;
    void copy_back(uint32_t lo, uint32_t hi);

    uint8_t* window_ = nullptr; // the window in the first megabyte
    uint8_t* video_ = nullptr;  // the video memory it shows
    uint32_t size_ = 0;
    int block_shift_ = -1; // a 64th of the window as a shift, where it is a power of two
    CopyRegime regime_ = CopyRegime::whole;
    uint64_t told_ = 0;           // 64ths told of since the last copy back
    uint64_t stale_ = 0;          // through: 64ths that do not show video memory yet
    std::vector<uint8_t> filled_; // compared: what the window was filled with
};

} // namespace pc
