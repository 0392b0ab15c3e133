// What the decoders met that a sound file does not hold.  They cut such data
// short all the same (each decoder says how); the count of each kind tells a
// checker what was cut, and the player does not look at it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace flc {

enum class DamageKind : uint8_t {
    run_clipped,        // a run or packet reaching past the picture's right edge
    chunk_cut_short,    // a chunk's data end inside what they describe
    frame_cut_short,    // a frame's size reaches past the bytes there are (the end of the file)
    line_past_last_row, // a delta line (or line skip) below the last row
    palette_past_255,   // a palette entry past 255, which wraps to 0
    unknown_chunk,      // a chunk type without a decoder (PSTAMP aside)
    size_field_lies,    // a chunk larger than the rest of its frame, or a size too small for its own header
};
constexpr size_t DAMAGE_KINDS = 7;

// Short names, for a script to read.
constexpr const char* damage_name(DamageKind kind) {
    constexpr const char* names[DAMAGE_KINDS] = {"run_clipped",        "chunk_cut_short",  "frame_cut_short",
                                                 "line_past_last_row", "palette_past_255", "unknown_chunk",
                                                 "size_field_lies"};
    return names[size_t(kind)];
}

// How often each kind was met.
struct Damage {
    std::array<uint32_t, DAMAGE_KINDS> counts{};

    void add(DamageKind kind, uint32_t n = 1) { counts[size_t(kind)] += n; }
    uint32_t count(DamageKind kind) const { return counts[size_t(kind)]; }
    bool has(DamageKind kind) const { return count(kind) != 0; }
    bool any() const {
        for (uint32_t n : counts)
            if (n) return true;
        return false;
    }
    Damage& operator+=(const Damage& other) {
        for (size_t i = 0; i < DAMAGE_KINDS; ++i) counts[i] += other.counts[i];
        return *this;
    }
    bool operator==(const Damage&) const = default;
};

// What one F1FA frame met when it was decoded: where it lies in the file,
// how many of its bytes were there to decode, and the damage.  Enough for a
// checker to take the frame as decoded instead of decoding it again.
struct FrameDamage {
    uint64_t offset = 0;
    uint32_t held = 0;
    Damage damage;
};

} // namespace flc
