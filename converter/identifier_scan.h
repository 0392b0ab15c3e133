// Finding the identifiers of the texture format in the byte stream, without
// regard to case: a window of the last bytes seen, and a sieve that goes 16
// or 32 bytes at a time to the few places where an identifier may end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converter/texture_format.h"

// Window bytes are kept with bit 5 set, which folds each letter's two cases
// together (and no byte to 0, so an empty place matches nothing).
constexpr uint32_t fold(uint8_t byte) { return byte | 0x20u; }

struct Pattern {
    uint32_t target;    // the identifier, folded, last letter lowest
    uint32_t mask;      // as many bytes as the identifier has
    size_t length;
    uint8_t letters[4]; // folded, first to last
};

constexpr Pattern pattern_for(std::string_view id) {
    Pattern p{0, 0, id.size(), {0, 0, 0, 0}};
    for (size_t i = 0; i < id.size(); ++i) {
        p.target = p.target << 8 | fold(uint8_t(id[i]));
        p.mask = p.mask << 8 | 0xFF;
        p.letters[i] = uint8_t(fold(uint8_t(id[i])));
    }
    return p;
}

constexpr Pattern texture_pattern = pattern_for(texture_chunk_id);
constexpr Pattern desc_pattern = pattern_for(desc_chunk_id);
constexpr Pattern marker_pattern = pattern_for(desc_marker);

// The identifier ends at data[at]; all its bytes lie in data.
inline bool ends_at(const uint8_t* data, size_t at, const Pattern& p) {
    for (size_t t = 0; t < p.length; ++t)
        if (fold(data[at - t]) != p.letters[p.length - 1 - t]) return false;
    return true;
}

// The last two letters of an identifier, folded: the sieve that finds the
// few places where the whole of it may end.
struct LetterPair {
    uint8_t last, before;
};

constexpr LetterPair last_pair(const Pattern& p) { return {p.letters[p.length - 1], p.letters[p.length - 2]}; }

// The first place in [j, n) whose folded byte and the one before it are one
// of the count pairs; n when there is none.  data[j - 1] must be in the
// buffer.  Made for 1 to 3 pairs.
template <int count> size_t next_candidate(const uint8_t* data, size_t j, size_t n, const LetterPair* pairs);

// Shifts data[i..n) into the window and stops right after the byte that
// makes it match (matched then true), or at n.
size_t scan_window(const uint8_t* data, size_t i, size_t n, uint32_t& window, const Pattern& p, bool& matched);
