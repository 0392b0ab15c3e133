// BYTE_RUN, FLI_COPY and BLACK: the whole picture replaced, damaged data
// cut short, and the writer's BYTE_RUN encoder read back.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "decode_fixture.h"

using namespace decode_fixture;

namespace {

using B = std::vector<uint8_t>;
// Fill value of the picture before the decoder runs. No case here has 0xEE in its data, so a pixel
// still holding it was not written.
constexpr uint8_t OLD = 0xEE;

struct FullCase {
    std::string name;
    uint16_t type;
    int width, height;
    B data;
    // A positive length counts the 6 header bytes too: 6 + 5 hands over the header and five data
    // bytes.
    long length; // bytes of the chunk handed over; -1: all
    B expect;    // the whole picture afterwards (OLD where it was kept)
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of a raw byte
// dump of the case.
void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

B repeat(uint8_t v, size_t n) { return B(n, v); }
B operator+(B a, const B& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
B counting(size_t n) {
    B out(n);
    // 7 is odd, so 256 successive values are distinct and a shifted or repeated pixel shows up.
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(i * 7 + 1);
    return out;
}

// Each BYTE_RUN row is a leading byte that is skipped, then packets until the width is full: a
// positive count repeats the next byte, a negative one copies that many bytes. In
// ByteRunCopyOvershootClipped the copy of 5 meets 2 free columns: 1 and 2 are drawn, but all five
// bytes are consumed, so the next row starts at {1, 4, 6}. In ByteRunSizeCutsCopy only one of the
// three copy bytes arrives, and the copy is dropped whole.
std::vector<FullCase> full_cases() {
    return {
        {"ByteRunLongRepeats", BYTE_RUN, 320, 1, B{3, 127, 5, 127, 5, 66, 5}, -1, repeat(5, 320)},
        {"ByteRunNegativeCopies", BYTE_RUN, 3, 1, B{1, uint8_t(-3), 1, 2, 3}, -1, B{1, 2, 3}},
        {"ByteRunRowCountByteIgnored", BYTE_RUN, 4, 3, B{0, 4, 9} + B{1, 4, 8} + B{200, 2, 7, uint8_t(-2), 1, 2}, -1,
         repeat(9, 4) + repeat(8, 4) + B{7, 7, 1, 2}},
        {"ByteRunCountZeroUsesOneByte", BYTE_RUN, 4, 1, B{2, 0, 9, 4, 6}, -1, repeat(6, 4)},
        {"ByteRunRowsStartAtTheirOwnColumn", BYTE_RUN, 4, 2, B{1, 6, 3} + B{1, uint8_t(-4), 1, 2, 3, 4}, -1,
         repeat(3, 4) + B{1, 2, 3, 4}},
        {"ByteRunCopyOvershootClipped", BYTE_RUN, 4, 2, B{1, 2, 3, uint8_t(-5), 1, 2, 3, 4, 5} + B{1, 4, 6}, -1,
         B{3, 3, 1, 2} + repeat(6, 4)},
        {"ByteRunEndsBeforeLastRow", BYTE_RUN, 4, 3, B{1, 4, 3} + B{1, 2, 6}, -1, repeat(3, 4) + B{6, 6, OLD, OLD} + repeat(OLD, 4)},
        {"ByteRunSizeCutsCopy", BYTE_RUN, 4, 1, B{1, 1, 2, uint8_t(-3), 7, 8, 9}, 6 + 5, B{2, OLD, OLD, OLD}},
        {"ByteRunNoData", BYTE_RUN, 4, 1, B{}, -1, repeat(OLD, 4)},
        {"FliCopyOddPicture", FLI_COPY, 3, 3, counting(9), -1, counting(9)},
        {"FliCopyShortChunk", FLI_COPY, 4, 2, counting(5), -1, counting(5) + repeat(OLD, 3)},
        {"FliCopyLongChunk", FLI_COPY, 2, 2, counting(6), -1, counting(4)},
        {"BlackClearsAll", BLACK, 5, 3, B{}, -1, repeat(0, 15)},
        {"BlackIgnoresChunk", BLACK, 3, 1, B{1, 2, 3}, 2, repeat(0, 3)},
    };
}

class FullChunk : public ::testing::TestWithParam<FullCase> {};

ChunkDecoder decoder_of(uint16_t type) {
    return type == BYTE_RUN ? decode_byte_run : type == FLI_COPY ? decode_fli_copy : decode_black;
}

TEST_P(FullChunk, ReplacesThePicture) {
    const FullCase& c = GetParam();
    Picture pic;
    start(pic, c.width, c.height, OLD);
    // The screen gets a value other than OLD, so it can match the picture afterwards only if the
    // unchanged pixels are sent out as well.
    paint_screen(pic, 0x44);
    run(decoder_of(c.type), chunk(c.type, c.data), c.length);
    EXPECT_EQ(pic.pixels, c.expect);
    // the whole picture goes out, the parts that did not change included
    EXPECT_EQ(screen_picture(pic), pic.pixels);
}

INSTANTIATE_TEST_SUITE_P(Cases, FullChunk, ::testing::ValuesIn(full_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(FullChunk, EncodedByteRunRebuildsAnyPicture) {
    std::mt19937 rng(7);
    // 1280 and 641 exceed 127, the longest repeat one signed count byte can hold, so a row of
    // equal pixels needs several packets.
    const struct { int w, h; } sizes[] = {{320, 200}, {1, 1}, {3, 7}, {1280, 3}, {641, 5}};
    for (auto [w, h] : sizes) {
        // Kind 0 is noise with few repeats, kind 1 has stretches of 200 equal pixels that may
        // cross a row end, and kind 2 mixes short repeats with short copies.
        for (int kind = 0; kind < 3; ++kind) {
            Picture pic;
            start(pic, w, h, OLD);
            B want(size_t(w) * size_t(h));
            for (size_t i = 0; i < want.size(); ++i)
                want[i] = kind == 0 ? uint8_t(rng()) : kind == 1 ? uint8_t(i / 200) : uint8_t(rng() % 2);
            run(decode_byte_run, chunk(BYTE_RUN, encode_byte_run(want.data(), w, h)));
            EXPECT_EQ(pic.pixels, want) << w << " x " << h << " kind " << kind;
        }
    }
}

} // namespace
