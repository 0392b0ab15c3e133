#include "converter/identifier_places.h"

#include <algorithm>

#include "converter/identifier_scan.h"

void IdentifierPlaces::note(uint64_t at, std::vector<uint64_t>& places) {
    if (places.size() >= most) {
        given_up = true;
        return;
    }
    places.push_back(at);
}

void IdentifierPlaces::shift(uint8_t byte, uint64_t at) {
    desc_window = (desc_window << 8) | fold(byte);
    marker_window = ((marker_window << 8) | fold(byte)) & marker_pattern.mask;
    if (desc_window == desc_pattern.target) note(at - 3, desc);
    if (marker_window == marker_pattern.target) note(at - 2, marker);
}

void IdentifierPlaces::feed(const uint8_t* data, size_t n, uint64_t position) {
    // Runs before the early return, so header sizes fed again later still replace the old bytes
    // here.
    for (size_t i = 0; i < n && position + i < sizeof head; ++i) head[position + i] = data[i];
    if (given_up || position + n <= header_end) return;
    if (position < header_end) {
        size_t skip = size_t(header_end - position);
        data += skip;
        n -= skip;
        position = header_end;
    }
    if (position != next) {
        given_up = true; // not in order: the second pass reads for itself
        return;
    }
    next = position + n;
    // the first three meet the bytes before; then all lies in data
    size_t i = 0;
    for (; i < n && i < 3; ++i) shift(data[i], position + i);
    // Past this point n is at least 4 and i is 3, so looking back from data[i] never leaves data.
    if (i == n) return;
    static constexpr LetterPair pairs[2] = {last_pair(desc_pattern), last_pair(marker_pattern)};
    for (size_t j = i;; ++j) {
        j = next_candidate<2>(data, j, n, pairs);
        if (j == n) break;
        if (ends_at(data, j, desc_pattern)) note(position + j - 3, desc);
        if (ends_at(data, j, marker_pattern)) note(position + j - 2, marker);
        if (given_up) return;
    }
    // The sieve bypassed the windows, so they are rebuilt from the last four bytes for the next
    // feed.
    desc_window = 0;
    for (size_t t = n - 4; t < n; ++t) desc_window = (desc_window << 8) | fold(data[t]);
    marker_window = desc_window & marker_pattern.mask;
}

void IdentifierPlaces::finish(uint64_t length) {
    if (given_up) return;
    size_t known = size_t(std::min<uint64_t>(length, sizeof head));
    std::vector<uint64_t> first_desc, first_marker;
    uint32_t dw = 0, mw = 0;
    for (size_t i = 0; i < known; ++i) {
        dw = (dw << 8) | fold(head[i]);
        mw = ((mw << 8) | fold(head[i])) & marker_pattern.mask;
        // Takes starts before header_end, while feed notes those from it on, so no place is listed
        // twice. With a header of 20 bytes, a "DESC" at 19 ends at 22, the last byte of head.
        if (i >= 3 && dw == desc_pattern.target && i - 3 < header_end) first_desc.push_back(i - 3);
        if (i >= 2 && mw == marker_pattern.target && i - 2 < header_end) first_marker.push_back(i - 2);
    }
    desc.insert(desc.begin(), first_desc.begin(), first_desc.end());
    marker.insert(marker.begin(), first_marker.begin(), first_marker.end());
}

size_t IdentifierPlaces::scan_and_feed(const uint8_t* data, size_t i, size_t n, uint64_t position, uint32_t& window,
                                       bool& matched) {
    matched = false;
    if (given_up || position < sizeof head || position != next || n - i < 8) {
        const size_t to = scan_window(data, i, n, window, texture_pattern, matched);
        feed(data + i, to - i, position);
        return to;
    }
    // the first three bytes meet the windows of before, one at a time
    size_t k = i;
    for (; k < i + 3; ++k) {
        window = ((window << 8) | fold(data[k])) & texture_pattern.mask;
        shift(data[k], position + (k - i));
        if (window == texture_pattern.target) {
            matched = true;
            next = position + (k + 1 - i);
            return k + 1;
        }
    }
    // then every place is sought in data itself
    static constexpr LetterPair pairs[3] = {last_pair(texture_pattern), last_pair(desc_pattern),
                                            last_pair(marker_pattern)};
    size_t end = n;
    for (size_t j = k;; ++j) {
        j = next_candidate<3>(data, j, n, pairs);
        if (j == n) break;
        if (ends_at(data, j, texture_pattern)) {
            matched = true;
            end = j + 1;
            break;
        }
        if (ends_at(data, j, desc_pattern)) note(position + (j - i) - 3, desc);
        if (ends_at(data, j, marker_pattern)) note(position + (j - i) - 2, marker);
        if (given_up) {
            // the places are given up: the rest is the scan alone
            uint32_t w = 0;
            for (size_t t = j - 2; t <= j; ++t) w = (w << 8) | fold(data[t]);
            window = w & texture_pattern.mask;
            return scan_window(data, j + 1, n, window, texture_pattern, matched);
        }
    }
    uint32_t w = 0;
    for (size_t t = end - 4; t < end; ++t) w = (w << 8) | fold(data[t]);
    desc_window = w;
    marker_window = w & marker_pattern.mask;
    window = w & texture_pattern.mask;
    next = position + (end - i);
    return end;
}
