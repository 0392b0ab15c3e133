// The sieve that every pass of the texture core (texrenew's, texlist's and
// texrename's) stands on: for each way the machine may run it, the places
// it finds are those a byte-by-byte look finds, in bytes dense with the
// letters, their other case and the bytes that alias them.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "converter/identifier_scan.h"

namespace {

template <int count> size_t by_bytes(const std::vector<uint8_t>& b, size_t j, size_t n, const LetterPair* pairs) {
    for (; j < n; ++j)
        for (int k = 0; k < count; ++k)
            if (fold(b[j]) == pairs[k].last && fold(b[j - 1]) == pairs[k].before) return j;
    return n;
}

TEST(TextureScan, SieveFindsWhatAByteByByteLookFinds) {
    const uint8_t alphabet[] = {'t', 'T', 'x', 'X', 's', 'S', 'c', 'C', 'p', 'P', 'r', 'R', 'e', 'D',
                                0xF4, 0xF8, 0xD4, 0xE3, 0xF0, 0xD2, 0x34, 0x38, 0x14, 0x00, 0xFF, '4'};
    const LetterPair one[1] = {last_pair(texture_pattern)};
    const LetterPair two[2] = {last_pair(desc_pattern), last_pair(marker_pattern)};
    const LetterPair three[3] = {last_pair(texture_pattern), last_pair(desc_pattern), last_pair(marker_pattern)};
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        // now dense, now sparse, so that long stretches without a place are sieved too
        const bool sparse = round % 3 == 0;
        std::vector<uint8_t> b(1 + rng() % 700);
        for (uint8_t& byte : b)
            byte = sparse && rng() % 64 ? uint8_t(0x41 + rng() % 3) : alphabet[rng() % sizeof alphabet];
        for (size_t j = 1; j < b.size(); j += 1 + rng() % 5) {
            const size_t n = j + rng() % (b.size() - j + 1);
            ASSERT_EQ(next_candidate<1>(b.data(), j, n, one), by_bytes<1>(b, j, n, one)) << round << " " << j;
            ASSERT_EQ(next_candidate<2>(b.data(), j, n, two), by_bytes<2>(b, j, n, two)) << round << " " << j;
            ASSERT_EQ(next_candidate<3>(b.data(), j, n, three), by_bytes<3>(b, j, n, three)) << round << " " << j;
        }
    }
}

} // namespace
