/*
 * Pixels become codes of 9 to 12 bits through a growing table of strings. add_pixels lengthens the
 * current string while the table knows it, then put packs its code low bits first into blocks of
 * up to 255 bytes. The string, table and leftover bits carry over between calls, so an image may
 * arrive row by row. finish comes last, once, as it writes the string still held.
 */
#include "tools/gif_lzw.h"

#include <algorithm>

namespace {

inline uint32_t slot_of(uint32_t key, int bits) { return (key * 2654435761u) >> (32 - bits); }

} // namespace

GifLzw::GifLzw(std::vector<uint8_t>& out) : out_(out), slots_(size_t(1) << hash_bits) {
    out_.push_back(8); // the code size of 256 colours
    // The slots start as zeros, which find would take for stored entries, so they must become all
    // ones before the first pixel.
    clear_table();
    put(clear_code);
}

void GifLzw::clear_table() {
    std::fill(slots_.begin(), slots_.end(), ~uint32_t(0));
    next_code_ = first_free;
    bits_ = 9;
    limit_ = 1 << 9;
}

void GifLzw::flush_block() {
    out_.insert(out_.end(), block_, block_ + 1 + block_[0]);
    block_[0] = 0;
}

void GifLzw::put(uint32_t code) {
    pending_ |= uint64_t(code) << pending_bits_;
    pending_bits_ += bits_;
    while (pending_bits_ >= 8) {
        block_[1 + block_[0]] = uint8_t(pending_);
        if (++block_[0] == 255) flush_block();
        pending_ >>= 8;
        pending_bits_ -= 8;
    }
    // A decoder widens its codes one code later than the table grows; the
    // width follows the code that will be given out next.
    if (next_code_ >= limit_ && bits_ < 12) limit_ = 1 << ++bits_;
}

template <bool choosing> void GifLzw::add_pixels(const uint8_t* pixels, const uint8_t* others, size_t count) {
    size_t i = 0;
    if (count == 0) return;
    if (current_ < 0) current_ = pixels[i++];
    constexpr uint32_t mask = (uint32_t(1) << hash_bits) - 1;
    uint32_t* slots = slots_.data();
    // the code of (current << 8 | pixel), or -1 with `at` the empty slot
    // where it would go
    auto find = [slots](uint32_t key, uint32_t& at) {
        at = slot_of(key, hash_bits);
        for (;;) {
            const uint32_t entry = slots[at];
            // At most 3837 of the 16384 slots fill before a clear, so probing always meets an
            // empty one.
            if (entry == ~uint32_t(0)) return -1;
            if (entry >> 12 == key) return int(entry & 0xFFF);
            at = (at + 1) & mask;
        }
    };
    int current = current_;
    for (; i < count; ++i) {
        const uint8_t pixel = pixels[i];
        const uint32_t key = uint32_t(current) << 8 | pixel;
        uint32_t at = 0;
        int found = find(key, at);
        if constexpr (choosing) {
            // The second probe keeps its own slot: when both miss, the new string is stored under
            // the preferred pixel, at `at`.
            if (found < 0 && others[i] != pixel) {
                uint32_t other_at = 0;
                found = find(uint32_t(current) << 8 | others[i], other_at);
            }
        }
        if (found >= 0) {
            current = found;
            continue;
        }
        put(uint32_t(current));
        current = pixel;
        if (next_code_ >= table_full) {
            put(clear_code);
            clear_table();
        } else {
            slots[at] = key << 12 | uint32_t(next_code_++);
        }
    }
    current_ = current;
}

template void GifLzw::add_pixels<false>(const uint8_t*, const uint8_t*, size_t);
template void GifLzw::add_pixels<true>(const uint8_t*, const uint8_t*, size_t);

void GifLzw::finish() {
    if (current_ >= 0) put(uint32_t(current_));
    put(end_code);
    // Up to 7 bits can remain; zeros above them fill the last byte.
    if (pending_bits_ > 0) {
        block_[1 + block_[0]] = uint8_t(pending_);
        if (++block_[0] == 255) flush_block();
        pending_ = 0;
        pending_bits_ = 0;
    }
    if (block_[0]) flush_block();
    out_.push_back(0);
}
