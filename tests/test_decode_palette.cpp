// COLOR_256 and COLOR_64: which DAC entries each packet sets and to what,
// the running index, and packets cut short by the chunk's end.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "decode_fixture.h"
#include "tools/flcmake_chunks.h"

using namespace decode_fixture;

namespace {

using B = std::vector<uint8_t>;

// A DAC entry the chunk must set; entries a case does not list must keep their values.
struct Entry {
    int index;
    uint8_t r, g, b; // as the DAC holds them: 6 bits
};
struct PaletteCase {
    std::string name;
    uint16_t type;
    B data;
    // Includes the 6-byte header. TripleCutByChunkEnd passes 6 + 2 + 2 + 7: header, packet count,
    // skip and count, then two whole triples and one byte of the third.
    long length; // bytes of the chunk handed over; -1: all
    std::vector<Entry> set;
};
void PrintTo(const PaletteCase& c, std::ostream* os) { *os << c.name; }

// Puts the packet count in front without checking it against the data, so a case can claim 40
// packets and supply one.
B packets(uint16_t n, B rest) {
    B out;
    append_u16(out, n);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}
// Neighbouring triples overlap but differ, as in 10 11 12, 11 12 13, so data read one byte off or
// assigned to the wrong entry gives other colours.
B triples(int count, int first) {
    B out;
    for (int i = 0; i < count; ++i) {
        int v = first + i;
        out.insert(out.end(), {uint8_t(v), uint8_t(v + 1), uint8_t(v + 2)});
    }
    return out;
}
B operator+(B a, const B& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// entries [first, first + count) from triples(count, start) of COLOR_64 data
std::vector<Entry> entries64(int first, int count, int start) {
    // The index wraps after 255: entries64(250, 10, 1) expects entries 250 to 255 and then 0 to 3.
    // Components are cut to the 6 bits of the DAC.
    std::vector<Entry> out;
    for (int i = 0; i < count; ++i) {
        int v = start + i;
        out.push_back({(first + i) & 0xFF, uint8_t(v & 63), uint8_t((v + 1) & 63), uint8_t((v + 2) & 63)});
    }
    return out;
}
std::vector<Entry> operator+(std::vector<Entry> a, const std::vector<Entry>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<PaletteCase> palette_cases() {
    // Expected result of a full COLOR_256 palette, already scaled from 8 to 6 bits. Entry 100 is
    // sent as 100, 155, 188 and must arrive as 25, 38, 47.
    std::vector<Entry> all;
    for (int i = 0; i < 256; ++i) all.push_back({i, uint8_t(i >> 2), uint8_t((255 - i) >> 2), uint8_t((i * 7 & 255) >> 2)});
    B all_data;
    for (int i = 0; i < 256; ++i) all_data.insert(all_data.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    // Each packet is a skip, a count and its triples, and the skip is added to the entry after the
    // last one set. SkipsAddUp sets 200 and stands at 201; skip 100 gives 301, which wraps to 45,
    // and skip 0 then sets 46. In RunningIndexNotReset 16 entries and a skip of 16 lead to entry
    // 32. A count of 0 stands for 256, as one byte cannot hold that number.
    return {
        {"NoPackets", COLOR_256, packets(0, {}), -1, {}},
        {"CountZeroSetsAll256", COLOR_256, packets(1, B{0, 0} + all_data), -1, all},
        {"RunningIndexNotReset", COLOR_64, packets(2, B{0, 16} + triples(16, 0) + B{16, 1} + triples(1, 40)), -1,
         entries64(0, 16, 0) + entries64(32, 1, 40)},
        {"Color256DropsLowBits", COLOR_256, packets(1, B{5, 1, 255, 128, 3}), -1, {{5, 63, 32, 0}}},
        {"Color64ArrivesAsIs", COLOR_64, packets(1, B{7, 1, 63, 1, 2}), -1, {{7, 63, 1, 2}}},
        {"PastEntry255WrapsToZero", COLOR_64, packets(1, B{250, 10} + triples(10, 1)), -1, entries64(250, 10, 1)},
        {"SkipsAddUp", COLOR_64, packets(3, B{200, 1, 1, 1, 1, 100, 1, 2, 2, 2, 0, 1, 3, 3, 3}), -1,
         {{200, 1, 1, 1}, {45, 2, 2, 2}, {46, 3, 3, 3}}},

        // damaged: the entries that arrived whole are kept
        {"TripleCutByChunkEnd", COLOR_64, packets(1, B{0, 3} + triples(3, 10)), 6 + 2 + 2 + 7, entries64(0, 2, 10)},
        {"MorePacketsThanData", COLOR_64, packets(40, B{3, 1, 9, 9, 9}), -1, {{3, 9, 9, 9}}},
        {"PacketHeaderCut", COLOR_64, packets(2, B{0, 1, 5, 5, 5, 4}), -1, {{0, 5, 5, 5}}},
        {"NoRoomForPacketCount", COLOR_256, B{1}, -1, {}},
    };
}

class PaletteChunk : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(PaletteChunk, SetsTheDacEntries) {
    const PaletteCase& c = GetParam();
    Picture pic;
    start(pic, 8, 2, 0x33);
    int32_t want[256][3];
    // Taken after start() and before run(), so entries outside the case are compared with the
    // palette they had before the chunk.
    std::memcpy(want, rec.palette, sizeof want);
    for (const Entry& e : c.set) {
        want[e.index][0] = e.r;
        want[e.index][1] = e.g;
        want[e.index][2] = e.b;
    }
    // COLOR_256 gets the decoder that drops two bits per component; any other type gets the one
    // that takes them as they are.
    run(c.type == COLOR_256 ? decode_color_256 : decode_color_64, chunk(c.type, c.data), c.length);
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(rec.palette[i][k], want[i][k]) << "entry " << i << " component " << k;
    // 8 x 2 pixels, all still at the fill value from start().
    EXPECT_EQ(pic.pixels, B(16, 0x33)) << "the picture is not touched";
}

INSTANTIATE_TEST_SUITE_P(Cases, PaletteChunk, ::testing::ValuesIn(palette_cases()),
                         [](const auto& info) { return info.param.name; });

// The writer's palette encoder and the decoder agree on any change.
TEST(PaletteChunk, EncodedChangesRebuildThePalette) {
    // A fixed seed makes the eight trials the same on each run.
    uint32_t seed = 12345;
    // The comma steps the generator first and then returns bits 16 to 23 of the new state. The
    // unsigned arithmetic wraps, which the generator relies on.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, uint8_t(seed >> 16); };
    for (int trial = 0; trial < 8; ++trial) {
        Picture pic;
        start(pic, 8, 2, 0);
        B before(768), after(768);
        // Starts from the palette the player holds, because the decoder changes that one and
        // leaves alone the entries the encoder skips.
        for (int i = 0; i < 256; ++i)
            for (int k = 0; k < 3; ++k) before[3 * i + k] = uint8_t(rec.palette[i][k]);
        after = before;
        // scattered entries, a long untouched stretch, and entry 255 alone
        for (int i = 0; i < 256; ++i)
            if ((trial % 2 == 0 && next() % 5 == 0) || (trial % 2 == 1 && (i < 3 || i == 255)))
                for (int k = 0; k < 3; ++k) after[3 * i + k] = next() & 63;
        // The values are already 6 bits wide, so they go through COLOR_64; COLOR_256 would shift
        // them down by two more. In odd trials only entries 0 to 2 and 255 can change, so the
        // encoder has to bridge 252 entries.
        run(decode_color_64, chunk(COLOR_64, flcmake::palette_changes(before.data(), after.data())));
        // Compares the full palette, so an entry changed by mistake is found as well as one that
        // was missed.
        for (int i = 0; i < 256; ++i)
            for (int k = 0; k < 3; ++k) ASSERT_EQ(rec.palette[i][k], int(after[3 * i + k])) << "trial " << trial << " entry " << i;
    }
}

} // namespace
