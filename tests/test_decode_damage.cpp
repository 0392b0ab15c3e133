// What each decoder says it met: every damaged chunk below is made with one
// kind of damage, and that kind (with its count) is what comes back; sound
// chunks come back with none.  The calls the sink gets stay those of the
// cut-short decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_fixture.h"

using namespace decode_fixture;

namespace {

using B = std::vector<uint8_t>;
using K = DamageKind;

// Builds the 16-bit fields of a chunk, such as line, packet and row counts. Packet bytes and
// pixels are plain bytes and are joined on with operator+.
B words(std::initializer_list<uint16_t> list) {
    B out;
    for (uint16_t w : list) append_u16(out, w);
    return out;
}
// The left side is taken by value, so a chain such as words() + B{} + B() grows its own copy and
// leaves its operands as they were.
B operator+(B a, const B& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One chunk and the damage its decoder must report; an empty Damage marks a sound chunk. The data
// is the payload alone, and chunk() puts the header before it.
struct DamageCase {
    const char* what;
    uint16_t type;
    B data;
    long length; // bytes of the chunk handed over; -1: all
    Damage damage;
};

// What is counted depends on the kind. A DELTA_FLC packet {6, 2, ...} skips to x 6 and copies two
// words, so it would fill x 6 to 9 of an 8-pixel row: one run clipped, however many pixels are
// lost. COLOR_256 {254, 4} would set entries 254 to 257, and there each entry past 255 counts, so
// 2. A line skip of 0xFFFE moves down two rows from row 0, which is already below a picture of two
// rows.
TEST(DecoderDamage, EachDamagedChunkNamesWhatItWasMadeWith) {
    // an 8 x 2 picture throughout
    const DamageCase cases[] = {
        {"sound DELTA_FLC", DELTA_FLC, words({1, 1}) + B{2, 2, 1, 2, 3, 4}, -1, {}},
        {"DELTA_FLC word run past the edge", DELTA_FLC, words({1, 1}) + B{6, 2, 1, 2, 3, 4}, -1,
         damage_of({{K::run_clipped, 1}})},
        {"DELTA_FLC two runs wholly past the edge", DELTA_FLC, words({1, 2}) + B{8, 1, 1, 2, 0, uint8_t(-1), 5, 5}, -1,
         damage_of({{K::run_clipped, 2}})},
        {"DELTA_FLC line below the last row", DELTA_FLC, words({2, 0xFFFE, 0}), -1,
         damage_of({{K::line_past_last_row, 1}})},
        {"DELTA_FLC more lines than rows", DELTA_FLC, words({3, 0, 0, 0}), -1, damage_of({{K::line_past_last_row, 1}})},
        {"DELTA_FLC packet cut by the chunk's end", DELTA_FLC, words({1, 1}) + B{0, 3, 1, 2}, -1,
         damage_of({{K::chunk_cut_short, 1}})},
        {"DELTA_FLC without its line count", DELTA_FLC, B{}, -1, damage_of({{K::chunk_cut_short, 1}})},
        {"sound DELTA_FLI", DELTA_FLI, words({1, 1}) + B{1, 0, uint8_t(-8), 9}, -1, {}},
        {"DELTA_FLI byte run past the edge", DELTA_FLI, words({0, 1}) + B{1, 5, 4, 1, 2, 3, 4}, -1,
         damage_of({{K::run_clipped, 1}})},
        {"DELTA_FLI first row below the picture", DELTA_FLI, words({2, 1}) + B{0}, -1,
         damage_of({{K::line_past_last_row, 1}})},
        {"DELTA_FLI line cut by the chunk's end", DELTA_FLI, words({0, 2}) + B{0}, -1,
         damage_of({{K::chunk_cut_short, 1}})},
        {"sound BYTE_RUN", BYTE_RUN, B{1, 8, 7, 1, 8, 6}, -1, {}},
        {"BYTE_RUN runs overshooting both rows", BYTE_RUN, B{1, 9, 7, 1, uint8_t(-9), 1, 2, 3, 4, 5, 6, 7, 8, 9}, -1,
         damage_of({{K::run_clipped, 2}})},
        {"BYTE_RUN ending before the last row", BYTE_RUN, B{1, 8, 7}, -1, damage_of({{K::chunk_cut_short, 1}})},
        {"sound FLI_COPY", FLI_COPY, B(16, 3), -1, {}},
        {"FLI_COPY short of the picture", FLI_COPY, B(15, 3), -1, damage_of({{K::chunk_cut_short, 1}})},
        {"BLACK", BLACK, B{}, -1, {}},
        {"sound COLOR_256, all 256 entries", COLOR_256, words({1}) + B{0, 0} + B(768, 1), -1, {}},
        {"COLOR_256 running past entry 255", COLOR_256, words({1}) + B{254, 4} + B(12, 1), -1,
         damage_of({{K::palette_past_255, 2}})},
        {"COLOR_64 triple cut by the chunk's end", COLOR_64, words({1}) + B{0, 2, 1, 2, 3, 4}, -1,
         damage_of({{K::chunk_cut_short, 1}})},
        {"COLOR_64 packet count promising more", COLOR_64, words({2}) + B{0, 1, 1, 2, 3}, -1,
         damage_of({{K::chunk_cut_short, 1}})},
    };
    for (const DamageCase& c : cases) {
        Picture pic;
        // A fresh picture for each case, so that no chunk works on what the one before it left.
        start(pic, 8, 2, 0xEE);
        const Damage got = run(chunk_decoder_for(c.type), chunk(c.type, c.data), c.length);
        EXPECT_EQ(describe(got), describe(c.damage)) << c.what;
    }
}

// The damage is reported beside the cut-short decoding, which stays what it
// was: the sound part of a run is still written and put out.
TEST(DecoderDamage, AClippedRunStillPutsOutWhatFits) {
    // The packet holds four pixels for x 6 to 9, and only 1 and 2 fit. Rows lie next to each other
    // in memory, so an unclipped 3 would land at x 0 of row 1, which is why that pixel is checked.
    Picture pic;
    start(pic, 8, 2, 0xEE);
    const Damage d = run(decode_delta_flc, chunk(DELTA_FLC, words({1, 1}) + B{6, 2, 1, 2, 3, 4}));
    EXPECT_EQ(d.count(K::run_clipped), 1u);
    EXPECT_EQ(pic.at(6, 0), 1);
    EXPECT_EQ(pic.at(7, 0), 2);
    EXPECT_EQ(pic.at(0, 1), 0xEE) << "the clipped pixels went into the next row";
    ASSERT_EQ(rec.runs.size(), 1u);
    // The sink gets the clipped length, two pixels from x 6, and not the four of the packet.
    EXPECT_EQ(rec.runs[0], (std::vector<int32_t>{6, 2, 0}));
    EXPECT_EQ(rec.calls, (std::vector<Call>{Call::wait, Call::run, Call::shown}));
}

// Sums over a frame: the walker adds its own kinds to the decoders'.
TEST(DecoderDamage, TheFrameWalkerAddsUpItsChunks) {
    Picture pic;
    start(pic, 8, 2, 0xEE);
    // Sixteen bytes of frame header, filled in below once the chunks are appended and the total
    // size is known.
    B frame(16, 0);
    const B run1 = chunk(DELTA_FLC, words({1, 1}) + B{6, 2, 1, 2, 3, 4});
    const B unknown = chunk(0x1F, B{});
    // Only the first row overshoots, 9 pixels for a width of 8; the second is sound. With the one
    // from run1 that makes the two clipped runs expected below.
    const B run2 = chunk(BYTE_RUN, B{1, 9, 7, 1, 8, 6});
    for (const B* c : {&run1, &unknown, &run2}) frame.insert(frame.end(), c->begin(), c->end());
    const uint32_t size = uint32_t(frame.size());
    std::memcpy(frame.data(), &size, 4);
    frame[4] = 0xFA;
    frame[5] = 0xF1;
    frame[6] = 3;
    const Damage d = decode_frame(frame, 0, recording_target());
    EXPECT_EQ(describe(d), describe(damage_of({{K::run_clipped, 2}, {K::unknown_chunk, 1}})));
    ASSERT_EQ(rec.unknown.size(), 1u);
    // The size reported for an unknown chunk includes its 6-byte header, so an empty one gives 6.
    EXPECT_EQ(rec.unknown[0], (std::pair<uint16_t, uint32_t>{0x1F, 6}));
    // The unknown chunk does not end the walk: the BYTE_RUN after it is still decoded, and goes
    // out as a whole frame where the delta went out as a run.
    EXPECT_EQ(rec.calls, (std::vector<Call>{Call::wait, Call::run, Call::shown, Call::unknown, Call::wait,
                                            Call::frame, Call::shown}));
}

// A sink that sets nothing still takes every call.
TEST(DecoderDamage, ADefaultSinkDoesNothingAndCrashesNothing) {
    std::vector<uint8_t> pixels(16, 0xEE);
    std::vector<RowSpan> spans(ROW_SPAN_ROWS);
    FrameTarget t;
    t.picture = {pixels.data(), 8, 2, 8, spans.data()};
    const B palette = chunk(COLOR_256, words({1}) + B{0, 1, 1, 2, 3});
    const B delta = chunk(DELTA_FLC, words({1, 1}) + B{0, 1, 4, 5});
    EXPECT_FALSE(decode_color_256(palette, 0, t).any());
    EXPECT_FALSE(decode_delta_flc(delta, 3, t).any());
    // Black goes last: it must clear the 4 and 5 the delta wrote as well as the 0xEE around them,
    // so the comparison below shows that pixels are written even when no sink is set.
    EXPECT_FALSE(decode_black(B{}, 3, t).any());
    EXPECT_EQ(pixels, B(16, 0));
}

} // namespace
