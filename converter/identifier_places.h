// Where the second pass over the output will stop.
//
// The second pass stops only where "DESC" and "PRP" stand in the file as the
// first pass and the header sizes leave it.  Those places are noted while the
// bytes go out, so that the second pass need not read the file again: it goes
// from place to place as its scan would.  Every byte is noted with its final
// value: a chunk's own bytes after its chunk_size has been set, the first 20
// bytes once the header sizes are in.  Past `most` places of either kind the
// second pass reads the file instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "converter/texture_format.h"

struct IdentifierPlaces {
    static constexpr size_t most = size_t(1) << 16;
    static constexpr uint64_t header_end = inner_size_offset + 4;
    std::vector<uint64_t> desc;   // where each "DESC" starts, increasing
    std::vector<uint64_t> marker; // where each "PRP" starts, increasing
    bool given_up = false;
    uint64_t next = header_end;   // position of the next byte past the header
    uint32_t desc_window = 0, marker_window = 0;
    uint8_t head[header_end + 3] = {};

    // Bytes of the output, in order, with the values they keep.
    void feed(const uint8_t* data, size_t n, uint64_t position);
    // The header sizes written: the places that begin in the first 20 bytes.
    void finish(uint64_t length);
    // What the first pass does with each stretch it reads, with one sieve
    // for the three identifiers: scan_window for "TXT" over data[i, n)
    // (window, matched and the place it stops as that gives them), and
    // feed of the bytes it went over, data[i] standing at `position`.
    size_t scan_and_feed(const uint8_t* data, size_t i, size_t n, uint64_t position, uint32_t& window,
                         bool& matched);

private:
    void note(uint64_t at, std::vector<uint64_t>& places);
    void shift(uint8_t byte, uint64_t at);
};
