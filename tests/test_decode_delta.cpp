// DELTA_FLC and DELTA_FLI: what each line changes in the picture, which
// stretch of each row is noted for the screen, and how damaged data is cut.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "decode_fixture.h"
#include "tools/flcmake_chunks.h"

using namespace decode_fixture;

namespace {

// A pixel the chunk must change. A case has to list each one, because the tests expect 0xEE
// wherever none is listed.
struct Pixel {
    int x, y;
    uint8_t value;
};
// The stretch of row y noted as changed, half open: first 3 and end 7 cover x 3 to 6.
struct Span {
    int y, first, end;
};

// One chunk and its whole expected effect. Both DeltaChunk tests read the same table: one checks
// the picture and the noted spans, the other what reaches the screen.
struct DeltaCase {
    std::string name;
    // Picks the decoder: DELTA_FLC goes to decode_delta_flc, anything else to decode_delta_fli.
    uint16_t type;
    int width, height;
    std::vector<uint8_t> data;
    // Counted from the start of the chunk with its 6-byte header, so 6 leaves no data at all.
    // FlcSizeCutsData passes 6 + 8: two words and one four-byte packet arrive, and the second line
    // is lost.
    long length; // bytes of the chunk handed over; -1: all
    std::vector<Pixel> changed; // every pixel that is no longer 0xEE
    std::vector<Span> spans;    // every row noted as changed
};
void PrintTo(const DeltaCase& c, std::ostream* os) { *os << c.name; }

// Builds the 16-bit part of the chunk data: line count and line words for DELTA_FLC, first row and
// line count for DELTA_FLI. Packets are bytes and are appended with operator+.
std::vector<uint8_t> words(std::initializer_list<uint16_t> list) {
    std::vector<uint8_t> out;
    for (uint16_t w : list) append_u16(out, w);
    return out;
}
// Takes its left side by value, so a case can chain words and packet bytes in stream order without
// touching the operands.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
using B = std::vector<uint8_t>;

// In DELTA_FLC data the first word counts lines, and each line has a packet count followed by
// packets of skip, count and pixel words. FlcTwoPacketsOneStretch: skip 2 and count 1 copy one
// word to x 2 and 3; skip 10 then leads from x 4 to 14, where count -1 repeats one word over x 14
// and 15. The single span runs from 2 to 16. A line word of 0xFFFE is -2 and moves two rows down;
// 0x8041 sets the last pixel of the row to 0x41.
std::vector<DeltaCase> delta_cases() {
    // In DELTA_FLI data the counts are of bytes, and a positive count copies while a negative one
    // repeats, as in DELTA_FLC. FliMiddleLineWithoutPackets starts at row 10 with three lines: one
    // packet puts 4 at x 0, a packet count of 0 passes row 11 by, and on row 12 skip 2 with count
    // -2 puts 5 at x 2 and 3.
    return {
        {"FlcNoLines", DELTA_FLC, 16, 4, words({0}), -1, {}, {}},
        {"FlcCopyTwoWordsAfterSkip", DELTA_FLC, 16, 4, words({1, 1}) + B{3, 2, 10, 11, 12, 13}, -1,
         {{3, 0, 10}, {4, 0, 11}, {5, 0, 12}, {6, 0, 13}}, {{0, 3, 7}}},
        {"FlcRepeatWord", DELTA_FLC, 16, 4, words({1, 1}) + B{0, uint8_t(-3), 20, 21}, -1,
         {{0, 0, 20}, {1, 0, 21}, {2, 0, 20}, {3, 0, 21}, {4, 0, 20}, {5, 0, 21}}, {{0, 0, 6}}},
        {"FlcLineSkipSendsPacketsDown", DELTA_FLC, 16, 4, words({1, 0xFFFE, 1}) + B{0, 1, 7, 8}, -1,
         {{0, 2, 7}, {1, 2, 8}}, {{2, 0, 2}}},
        {"FlcTwoPacketsOneStretch", DELTA_FLC, 20, 2, words({1, 2}) + B{2, 1, 1, 2, 10, uint8_t(-1), 3, 4}, -1,
         {{2, 0, 1}, {3, 0, 2}, {14, 0, 3}, {15, 0, 4}}, {{0, 2, 16}}},
        {"FlcIgnoredWordIsNoLine", DELTA_FLC, 16, 4, words({1, 0x4000, 0x7FFF, 1}) + B{0, 1, 5, 6}, -1,
         {{0, 0, 5}, {1, 0, 6}}, {{0, 0, 2}}},
        {"FlcLastPixelOfOddWidth", DELTA_FLC, 321, 2, words({1, 0x8041, 0}), -1, {{320, 0, 0x41}}, {{0, 320, 321}}},
        {"FlcLastPixelWidensStretch", DELTA_FLC, 9, 2, words({1, 0x8041, 1}) + B{2, 1, 1, 2}, -1,
         {{2, 0, 1}, {3, 0, 2}, {8, 0, 0x41}}, {{0, 2, 9}}},
        {"FlcCountZeroOnlySkips", DELTA_FLC, 16, 2, words({1, 2}) + B{5, 0, 1, 1, 9, 9}, -1,
         {{6, 0, 9}, {7, 0, 9}}, {{0, 6, 8}}},
        {"FlcLinesCountRowsWithPackets", DELTA_FLC, 8, 4, words({2, 1}) + B{0, 1, 1, 1} + words({0xFFFF, 1}) + B{0, 1, 2, 2},
         -1, {{0, 0, 1}, {1, 0, 1}, {0, 2, 2}, {1, 2, 2}}, {{0, 0, 2}, {2, 0, 2}}},
        {"FliMiddleLineWithoutPackets", DELTA_FLI, 16, 14, words({10, 3}) + B{1, 0, 1, 4, 0, 1, 2, uint8_t(-2), 5}, -1,
         {{0, 10, 4}, {2, 12, 5}, {3, 12, 5}}, {{10, 0, 1}, {12, 2, 4}}},
        {"FliRepeatByte", DELTA_FLI, 16, 2, words({0, 1}) + B{1, 3, uint8_t(-4), 7}, -1,
         {{3, 0, 7}, {4, 0, 7}, {5, 0, 7}, {6, 0, 7}}, {{0, 3, 7}}},
        {"FliCopyBytes", DELTA_FLI, 16, 2, words({1, 1}) + B{2, 0, 2, 8, 9, 4, 1, 6}, -1,
         {{0, 1, 8}, {1, 1, 9}, {6, 1, 6}}, {{1, 0, 7}}},
        {"FliNoLines", DELTA_FLI, 16, 2, words({0, 0}), -1, {}, {}},

        // damaged data: cut short, what was sound is kept
        {"FlcRunClippedAtRowEnd", DELTA_FLC, 8, 2, words({1, 1}) + B{6, 2, 1, 2, 3, 4}, -1, {{6, 0, 1}, {7, 0, 2}},
         {{0, 6, 8}}},
        {"FlcRepeatClippedAtRowEnd", DELTA_FLC, 7, 2, words({1, 1}) + B{4, uint8_t(-128), 1, 2}, -1,
         {{4, 0, 1}, {5, 0, 2}, {6, 0, 1}}, {{0, 4, 7}}},
        {"FlcRunStartingPastRow", DELTA_FLC, 8, 2, words({1, 2}) + B{0, 1, 3, 3, 200, 1, 4, 4}, -1, {{0, 0, 3}, {1, 0, 3}},
         {{0, 0, 2}}},
        {"FlcLineSkipPastLastRow", DELTA_FLC, 8, 3, words({2, 1}) + B{0, 1, 1, 1} + words({0xFFFD, 1}) + B{0, 1, 2, 2}, -1,
         {{0, 0, 1}, {1, 0, 1}}, {{0, 0, 2}}},
        {"FlcMoreLinesThanRows", DELTA_FLC, 4, 2, words({3, 1}) + B{0, 1, 1, 1} + words({1}) + B{0, 1, 2, 2} + words({1}) + B{0, 1, 3, 3},
         -1, {{0, 0, 1}, {1, 0, 1}, {0, 1, 2}, {1, 1, 2}}, {{0, 0, 2}, {1, 0, 2}}},
        {"FlcLastPixelPastLastRow", DELTA_FLC, 5, 1, words({2, 0}) + words({0x8042, 0}), -1, {}, {}},
        {"FlcCopyCutByChunkEnd", DELTA_FLC, 16, 2, words({1, 2}) + B{0, 1, 1, 2, 0, 3, 5, 5, 5}, -1, {{0, 0, 1}, {1, 0, 2}},
         {{0, 0, 2}}},
        {"FlcMoreLinesThanData", DELTA_FLC, 16, 4, words({500, 1}) + B{0, 1, 1, 2}, -1, {{0, 0, 1}, {1, 0, 2}}, {{0, 0, 2}}},
        {"FlcHeaderOnly", DELTA_FLC, 16, 4, words({1, 1}), 6, {}, {}},
        {"FlcSizeCutsData", DELTA_FLC, 16, 4, words({2, 1}) + B{0, 1, 1, 2} + words({1}) + B{0, 1, 3, 4}, 6 + 8, {{0, 0, 1}, {1, 0, 2}},
         {{0, 0, 2}}},
        {"FliFirstRowPastLastRow", DELTA_FLI, 8, 4, words({4, 1}) + B{1, 0, 1, 9}, -1, {}, {}},
        {"FliLinesPastLastRow", DELTA_FLI, 8, 2, words({1, 3}) + B{1, 0, 1, 9, 1, 0, 1, 8}, -1, {{0, 1, 9}}, {{1, 0, 1}}},
        {"FliRunClippedAtRowEnd", DELTA_FLI, 8, 2, words({0, 1}) + B{2, 5, uint8_t(-9), 3, 0, 2, 6, 6}, -1,
         {{5, 0, 3}, {6, 0, 3}, {7, 0, 3}}, {{0, 5, 8}}},
        {"FliRepeatCutByChunkEnd", DELTA_FLI, 8, 2, words({0, 1}) + B{2, 0, 1, 4, 0, uint8_t(-3)}, -1, {{0, 0, 4}}, {{0, 0, 1}}},
        {"FliTooShortForFirstRow", DELTA_FLI, 8, 2, B{0}, -1, {}, {}},
    };
}

class DeltaChunk : public ::testing::TestWithParam<DeltaCase> {};

// Compares the whole picture with one built from the case, so a stray write anywhere in the
// picture fails as surely as a missing one.
TEST_P(DeltaChunk, ChangesPixelsAndNotesSpans) {
    const DeltaCase& c = GetParam();
    Picture pic;
    // No case writes 0xEE, so a pixel that still holds it was not changed.
    start(pic, c.width, c.height, 0xEE);
    run(c.type == DELTA_FLC ? decode_delta_flc : decode_delta_fli, chunk(c.type, c.data), c.length);

    std::vector<uint8_t> expect(pic.pixels.size(), 0xEE);
    // Rows follow each other without padding, so a pixel lies at y * width + x.
    for (const Pixel& p : c.changed) expect[size_t(p.y) * size_t(c.width) + size_t(p.x)] = p.value;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            EXPECT_EQ(int(pic.at(x, y)), int(expect[size_t(y) * size_t(c.width) + size_t(x)])) << "x " << x << " y " << y;

    for (int y = 0; y < c.height; ++y) {
        // A first equal to the width marks a row without changes; this is what stays for rows the
        // case lists no span for.
        RowSpan want{c.width, 0};
        for (const Span& s : c.spans)
            if (s.y == y) want = RowSpan{s.first, s.end};
        EXPECT_EQ(rec.spans[y].first, want.first) << "row " << y;
        // For an unchanged row only first has a meaning, so its end is not compared.
        if (want.first < c.width) {
            EXPECT_EQ(rec.spans[y].end, want.end) << "row " << y;
        }
    }
}

// Only the noted stretch of a DELTA_FLC row reaches the screen (untouched
// pixels between the first and the last change included); a DELTA_FLI row
// that changed at all goes out whole.  frame_buffer holds 0x11 where the
// screen shows 0xEE, so every pixel put out shows.
TEST_P(DeltaChunk, PutsOutOnlyTheChangedRows) {
    const DeltaCase& c = GetParam();
    Picture pic;
    start(pic, c.width, c.height, 0x11);
    paint_screen(pic, 0xEE);
    run(c.type == DELTA_FLC ? decode_delta_flc : decode_delta_fli, chunk(c.type, c.data), c.length);
    for (int y = 0; y < c.height; ++y) {
        // With first at the width no x passes the test below, so an unlisted row must still show
        // 0xEE all along.
        int first = c.width, end = 0;
        for (const Span& s : c.spans)
            if (s.y == y) first = s.first, end = s.end;
        // FliRepeatByte changes x 3 to 6 of a 16 pixel row, yet x 0 to 15 are expected on the
        // screen.
        if (c.type == DELTA_FLI && first < c.width) first = 0, end = c.width;
        for (int x = 0; x < c.width; ++x) {
            // Read from the picture after decoding, so pixels between two packets count as put out
            // with their old value: in FlcTwoPacketsOneStretch x 4 to 13 must show 0x11.
            uint8_t want = x >= first && x < end ? pic.at(x, y) : 0xEE;
            ASSERT_EQ(int(on_screen(x, y)), int(want)) << "x " << x << " y " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeltaChunk, ::testing::ValuesIn(delta_cases()),
                         [](const auto& info) { return info.param.name; });

// A plain TEST may share the name DeltaChunk with the fixture, because the parameterised tests are
// registered under the suite Cases/DeltaChunk.
TEST(DeltaChunk, RowsBeyondThePictureKeepTheirSpans) {
    // only rows of the picture are reset; the table is for one chunk only
    Picture pic;
    // The picture has rows 0 to 2, so row 3 is the first one beyond it.
    start(pic, 8, 3, 0);
    rec.spans[3] = RowSpan{1, 2};
    // A chunk of zero lines notes nothing, so what the spans hold afterwards comes from the reset
    // alone.
    run(decode_delta_flc, chunk(DELTA_FLC, words({0})));
    EXPECT_EQ(rec.spans[3].first, 1);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(rec.spans[y].first, 8);
}

// The writer's delta encoders and the decoders agree on any change of any
// picture: decoding the delta from `before` gives `after`, and only the rows
// that differ are noted.
struct RoundTrip {
    uint16_t type;
    int width, height;
};
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << (c.type == DELTA_FLC ? "DELTA_FLC " : "DELTA_FLI ") << c.width << " x " << c.height; }
class DeltaRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Encodes the step from one random picture to another, decodes it over the first and expects the
// second. This ties encoder and decoder to each other; the hand-written cases above tie the
// decoder to the format.
TEST_P(DeltaRoundTrip, EncodedDeltaRebuildsThePicture) {
    const RoundTrip& c = GetParam();
    // Seeded from the case alone, so a failing trial comes back the same on the next run.
    std::mt19937 rng(uint32_t(c.width * 1000 + c.height + c.type));
    for (int trial = 0; trial < 12; ++trial) {
        Picture pic;
        start(pic, c.width, c.height, 0);
        for (auto& p : pic.pixels) p = uint8_t(rng() % 4);
        // Copied before decoding, since run() changes pic.pixels in place and the old picture is
        // needed again for the row check.
        std::vector<uint8_t> before = pic.pixels, after = before;
        // sparse changes, long runs, and a whole changed picture
        int kind = trial % 3;
        for (size_t i = 0; i < after.size(); ++i) {
            if (kind == 0 && rng() % 97 == 0) after[i] = uint8_t(rng());
            // Bands of 300 pixels, one in three changed: pixels 300 to 599 become 1, 1200 to 1499
            // become 4. Pictures of fewer than 301 pixels stay as they are, which tests a delta
            // without changes.
            if (kind == 1 && (i / 300) % 3 == 1) after[i] = uint8_t(i / 300);
            // The old values are 0 to 3 and the new ones 10 to 12, so each pixel differs.
            if (kind == 2) after[i] = uint8_t(rng() % 3 + 10);
        }
        std::optional<std::vector<uint8_t>> data =
            c.type == DELTA_FLC ? flcmake::delta_flc(before.data(), after.data(), c.width, c.height)
                                : flcmake::delta_fli(before.data(), after.data(), c.width, c.height);
        if (!data) {
            // the one picture the word delta leaves to a whole-picture chunk:
            // a row of an odd width changed from its first column to its last
            bool whole_odd_row = false;
            for (int y = 0; y < c.height; ++y) {
                const size_t at = size_t(y) * c.width;
                // At width 1 the first and the last column are the same pixel, so any changed row
                // counts here.
                whole_odd_row |= c.width % 2 != 0 && before[at] != after[at] &&
                                 before[at + c.width - 1] != after[at + c.width - 1];
            }
            // The byte delta has no such exception: an empty result for DELTA_FLI fails the test.
            EXPECT_TRUE(c.type == DELTA_FLC && whole_odd_row) << "trial " << trial;
            continue;
        }
        run(c.type == DELTA_FLC ? decode_delta_flc : decode_delta_fli, chunk(c.type, *data));
        ASSERT_EQ(pic.pixels, after) << "trial " << trial;
        for (int y = 0; y < c.height; ++y) {
            bool differs = std::memcmp(before.data() + size_t(y) * c.width, after.data() + size_t(y) * c.width, size_t(c.width)) != 0;
            // Checks whether a row was noted, not where its span begins or ends.
            EXPECT_EQ(rec.spans[y].first < c.width, differs) << "trial " << trial << " row " << y;
        }
    }
}

// The odd widths 321, 1 and 7 exercise the lone last pixel that does not fill a word; 1280 needs
// skips and runs longer than one byte can count.
INSTANTIATE_TEST_SUITE_P(Sizes, DeltaRoundTrip,
                         ::testing::Values(RoundTrip{DELTA_FLC, 320, 20}, RoundTrip{DELTA_FLC, 321, 9},
                                           RoundTrip{DELTA_FLC, 1, 5}, RoundTrip{DELTA_FLC, 1280, 4},
                                           RoundTrip{DELTA_FLI, 320, 20}, RoundTrip{DELTA_FLI, 7, 5},
                                           RoundTrip{DELTA_FLI, 1280, 4}));

} // namespace
