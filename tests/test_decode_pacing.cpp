// When each chunk decoder waits, and what the picture holds while it waits:
// the delta and run-length chunks decode first and wait after, FLI_COPY and
// BLACK wait first; palette chunks never wait and leave the time stamp.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "player_sink_fixture.h"

using namespace player_sink_fixture;

namespace {

using B = std::vector<uint8_t>;

// One decoder with a small chunk for it. The decoder is called directly, so the same two tests
// cover all five kinds of pixel chunk.
struct PacingCase {
    std::string name;
    ChunkDecoder decoder;
    uint16_t type;
    B data;
    // Tells what the picture must hold when the clock is first read: the new pixels if true, the
    // old ones if false.
    bool decodes_before_wait;
};
void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.name; }

// Works on a copy, so the shared header words stay unchanged.
B with(B a, std::initializer_list<uint8_t> more) {
    a.insert(a.end(), more);
    return a;
}

// Every case turns the 4 x 2 picture of 0xEE into one that differs from it.
std::vector<PacingCase> pacing_cases() {
    // The flc words mean one line with one packet, the fli words first row 0 and one line. With
    // its packet, DeltaFlc sets the first two pixels to 1 and 2, and DeltaFli sets the first pixel
    // to 3.
    B flc, fli;
    append_u16(flc, 1);
    append_u16(flc, 1);
    append_u16(fli, 0);
    append_u16(fli, 1);
    return {
        {"DeltaFlc", decode_delta_flc, DELTA_FLC, with(flc, {0, 1, 1, 2}), true},
        {"DeltaFli", decode_delta_fli, DELTA_FLI, with(fli, {1, 0, 1, 3}), true},
        {"ByteRun", decode_byte_run, BYTE_RUN, B{1, 4, 5, 1, 4, 6}, true},
        {"FliCopy", decode_fli_copy, FLI_COPY, B{1, 2, 3, 4, 5, 6, 7, 8}, false},
        {"Black", decode_black, BLACK, B{}, false},
    };
}

class PixelChunkPacing : public ::testing::TestWithParam<PacingCase> {};

// Uses the first clock read as the moment the wait begins: the hook copies the picture and the
// screen there, and both are judged after the chunk is done.
TEST_P(PixelChunkPacing, WaitsOutTheDelayAndStampsThePicture) {
    const PacingCase& c = GetParam();
    const B old_picture(8, 0xEE);
    std::optional<B> seen_at_first_read, screen_at_first_read;
    // The hook dereferences this, so it must be set before run() leads to the first clock read.
    Picture* shown = nullptr;
    Picture pic;
    pc::TestConfig config;
    config.start_tick = 1000;
    config.ticks_per_read = 1;
    config.on_tick_read = [&](uint64_t) {
        // Later reads belong to the same wait and must not overwrite the first snapshot.
        if (!seen_at_first_read) {
            seen_at_first_read = B(player.frame_buffer, player.frame_buffer + 8);
            screen_at_first_read = player_sink_fixture::screen_picture(*shown);
        }
    };
    start(pic, 4, 2, 0xEE, config);
    shown = &pic;
    player_sink_fixture::paint_screen(pic, 0xEE);
    // With the delay of 6 the picture is due at 998 + 6 = 1004, four ticks after the clock's
    // start, so the decoder really has to wait.
    player.last_display_tick = 998;

    run(c.decoder, chunk(c.type, c.data), -1, 6);

    // The snapshots are dereferenced below, so a decoder that never reads the clock has to stop
    // the test here.
    ASSERT_TRUE(seen_at_first_read);
    if (c.decodes_before_wait) EXPECT_EQ(*seen_at_first_read, pic.pixels) << "decoded before the wait";
    else EXPECT_EQ(*seen_at_first_read, old_picture) << "the picture waits for its time";
    EXPECT_EQ(*screen_at_first_read, old_picture) << "nothing reaches the screen before the wait";
    // Guards the case itself: if the chunk left the picture as it was, the old and new states
    // above could not be told apart.
    EXPECT_NE(pic.pixels, old_picture);
    EXPECT_EQ(player_sink_fixture::screen_picture(pic), pic.pixels);
    // paced against tick 998: not shown before 1004, stamped right after
    EXPECT_GE(player.last_display_tick, 1004);
    // The upper bound leaves two ticks of room, as the clock moves on while it is being read.
    EXPECT_LE(player.last_display_tick, 1006);
}

TEST_P(PixelChunkPacing, NoDelayMeansOnlyTheStamp) {
    const PacingCase& c = GetParam();
    int reads = 0;
    Picture pic;
    pc::TestConfig config;
    config.start_tick = 50;
    config.on_tick_read = [&](uint64_t) { ++reads; };
    start(pic, 4, 2, 0xEE, config);
    // One tick before the clock, so a missing stamp would leave 49 instead of 50.
    player.last_display_tick = 49;
    run(c.decoder, chunk(c.type, c.data), -1, 0);
    // The single read is the one for the stamp; a wait would add more.
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(player.last_display_tick, 50);
}

INSTANTIATE_TEST_SUITE_P(Chunks, PixelChunkPacing, ::testing::ValuesIn(pacing_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(PaletteChunkPacing, NeverWaitsNorStamps) {
    for (ChunkDecoder decoder : {decode_color_256, decode_color_64}) {
        int reads = 0;
        Picture pic;
        pc::TestConfig config;
        config.start_tick = 500;
        config.on_tick_read = [&](uint64_t) { ++reads; };
        start(pic, 4, 2, 0xEE, config);
        player.last_display_tick = 499;
        B data;
        // One packet: skip 0, count 1 and one triple. Both decoders can take the same bytes, as
        // the two palette formats differ only in the scale of the components.
        append_u16(data, 1);
        data.insert(data.end(), {0, 1, 60, 61, 62});
        // A delay of 9 from tick 499 would end at 508, past the clock's 500, so a decoder that did
        // wait would show up in the read count.
        run(decoder, chunk(COLOR_256, data), -1, 9);
        EXPECT_EQ(reads, 0);
        EXPECT_EQ(player.last_display_tick, 499);
        EXPECT_EQ(pic.pixels, B(8, 0xEE));
    }
}

} // namespace
