// The frame walker: the dispatch table, unknown chunk types, the chunk count,
// damaged frames, and the display pacing shared by every picture.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "display/display.h"
#include "flc/decoders.h"
#include "flc/frame_walker.h"
#include "player/loading.h"
#include "player_fixtures.h"

namespace {

using namespace player_fixtures;
using namespace flc;

Damage damage_of(std::initializer_list<std::pair<DamageKind, uint32_t>> kinds) {
    Damage d;
    for (auto [kind, n] : kinds) d.add(kind, n);
    return d;
}

struct RawChunk {
    uint16_t type;
    std::vector<uint8_t> data;
    int64_t size = -1; // the chunk's size field; -1: header and data
};

// A frame of type F1FA holding `chunks`; its chunk count and size fields as
// given, or as its contents say when -1.
std::vector<uint8_t> frame_of(const std::vector<RawChunk>& chunks, int chunk_count = -1, int64_t size = -1) {
    std::vector<uint8_t> f(16, 0);
    for (auto& c : chunks) {
        append_u32(f, c.size >= 0 ? uint32_t(c.size) : uint32_t(6 + c.data.size()));
        append_u16(f, c.type);
        f.insert(f.end(), c.data.begin(), c.data.end());
    }
    uint32_t frame_size = size >= 0 ? uint32_t(size) : uint32_t(f.size());
    std::memcpy(f.data(), &frame_size, 4);
    uint16_t type = FRAME_TYPE, count = uint16_t(chunk_count >= 0 ? chunk_count : int(chunks.size()));
    std::memcpy(f.data() + 4, &type, 2);
    std::memcpy(f.data() + 6, &count, 2);
    return f;
}

// The frame in a block of exactly its length, so that the sanitizer sees any
// read past it.
struct ExactBytes {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size;
    explicit ExactBytes(const std::vector<uint8_t>& v, size_t keep = SIZE_MAX)
        : bytes(new uint8_t[std::max<size_t>(1, std::min(keep, v.size()))]),
          size(uint32_t(std::min(keep, v.size()))) {
        std::memcpy(bytes.get(), v.data(), size);
    }
};

constexpr int W = 4, H = 2;

class FrameWalker : public ::testing::Test {
  protected:
    PictureTicks pictures;
    Damage last_damage;

    void make_pc(pc::TestConfig c) {
        pc::install(c);
        reset_player_state();
        player.flc_header.width = W;
        player.flc_header.height = H;
        player.frame_buffer = static_cast<uint8_t*>(pc::heap_alloc(W * H));
        std::memset(player.frame_buffer, 0xAA, W * H);
        ASSERT_NE(open_graphics_screen(W, H), 0);
        pc::captured_stdout().clear();
        pc::interrupt_log().clear();
    }
    void SetUp() override {
        auto c = driven_pc();
        log_pictures(c, &pictures);
        make_pc(c);
    }
    void decode(const std::vector<uint8_t>& frame, int32_t delay = 0) {
        ExactBytes exact(frame);
        last_damage = decode_frame({exact.bytes.get(), exact.size}, delay, player_frame_target());
    }
    bool picture_is(uint8_t value) {
        for (int i = 0; i < W * H; ++i)
            if (player.frame_buffer[i] != value) return false;
        return true;
    }
};

TEST_F(FrameWalker, DispatchTableNamesTheSevenDecoders) {
    const struct {
        uint16_t type;
        ChunkDecoder decoder;
    } cases[] = {
        {4, decode_color_256}, {7, decode_delta_flc}, {11, decode_color_64}, {12, decode_delta_fli},
        {13, decode_black},    {15, decode_byte_run}, {16, decode_fli_copy}, {18, nullptr},
        {0, nullptr},          {5, nullptr},          {14, nullptr},         {31, nullptr},
        {0xF1FA, nullptr},     {0xFFFF, nullptr},
    };
    for (auto& c : cases) EXPECT_EQ(chunk_decoder_for(c.type), c.decoder) << "type " << c.type;
}

TEST_F(FrameWalker, UnknownChunksAreReportedAndTheWalkGoesOnAtOddOffsets) {
    // 31 with size 26; a postage stamp, silent; a chunk of odd length puts the
    // next one at an odd offset, where it must still be read right.
    auto frame = frame_of({{31, std::vector<uint8_t>(20, 0x55)},
                           {PSTAMP, std::vector<uint8_t>(4, 0x66)},
                           {5, {0x01}},
                           {0x1F, {}},
                           {BLACK, {}}});
    decode(frame);
    EXPECT_EQ(pc::captured_stdout(),
              "Unknown FRAME hunk 1f, size 26\nUnknown FRAME hunk 5, size 7\nUnknown FRAME hunk 1f, size 6\n");
    EXPECT_TRUE(picture_is(0)) << "the BLACK chunk behind them was not decoded";
}

TEST_F(FrameWalker, ChunkCountAndFrameEndBoundTheWalk) {
    const std::vector<RawChunk> three = {{31, {}}, {0x1E, {}}, {0x1D, {}}};
    const struct {
        int chunk_count;
        int64_t frame_size; // -1: the bytes of all three
        std::string out;
    } cases[] = {
        {1, -1, "Unknown FRAME hunk 1f, size 6\n"},
        {2, -1, "Unknown FRAME hunk 1f, size 6\nUnknown FRAME hunk 1e, size 6\n"},
        {3, -1, "Unknown FRAME hunk 1f, size 6\nUnknown FRAME hunk 1e, size 6\nUnknown FRAME hunk 1d, size 6\n"},
        // more chunks claimed than the frame holds: the walk ends at its end
        {60000, -1,
         "Unknown FRAME hunk 1f, size 6\nUnknown FRAME hunk 1e, size 6\nUnknown FRAME hunk 1d, size 6\n"},
        // the frame's own size ends the walk before the bytes do
        {3, 16 + 12, "Unknown FRAME hunk 1f, size 6\nUnknown FRAME hunk 1e, size 6\n"},
    };
    for (auto& c : cases) {
        pc::captured_stdout().clear();
        auto frame = frame_of(three, c.chunk_count, c.frame_size);
        ExactBytes exact(frame);
        (void)decode_frame({exact.bytes.get(), c.frame_size >= 0 ? uint32_t(c.frame_size) : exact.size}, 0, player_frame_target());
        EXPECT_EQ(pc::captured_stdout(), c.out) << "chunks " << c.chunk_count << " size " << c.frame_size;
    }
}

TEST_F(FrameWalker, DamagedFramesAreWalkedOnlyInsideTheirBytes) {
    std::vector<uint8_t> no_count = frame_of({}, 0);
    no_count.resize(7); // the chunk count cut in half
    std::vector<uint8_t> headless = frame_of({{31, {}}}, 1);
    headless.resize(10);
    const struct {
        const char* what;
        std::vector<uint8_t> frame;
        std::string out;
        Damage damage;
    } cases[] = {
        {"frame without its chunk count", no_count, "", damage_of({{DamageKind::frame_cut_short, 1}})},
        {"frame with chunks but shorter than its header", headless, "", damage_of({{DamageKind::frame_cut_short, 1}})},
        {"frame too short for its first chunk", frame_of({}, 1), "", {}},
        {"chunk header cut by the frame's end", [] {
             auto f = frame_of({{31, {}}}, 2);
             f.resize(f.size() + 4, 0); // 4 of the next chunk's 6 header bytes
             uint32_t size = uint32_t(f.size());
             std::memcpy(f.data(), &size, 4);
             return f;
         }(),
         "Unknown FRAME hunk 1f, size 6\n", damage_of({{DamageKind::unknown_chunk, 1}})},
        {"chunk of size 0", frame_of({{31, {}, 0}, {0x1E, {}}}), "", damage_of({{DamageKind::size_field_lies, 1}})},
        {"chunk smaller than its header", frame_of({{0x1E, {}}, {31, {1, 2}, 5}, {0x1D, {}}}),
         "Unknown FRAME hunk 1e, size 6\n",
         damage_of({{DamageKind::unknown_chunk, 1}, {DamageKind::size_field_lies, 1}})},
        {"chunk reaching past its frame", frame_of({{31, {1, 2, 3}, 1000}, {0x1E, {}}}),
         "Unknown FRAME hunk 1f, size 1000\n",
         damage_of({{DamageKind::unknown_chunk, 1}, {DamageKind::size_field_lies, 1}})},
        {"chunk size near 4 GB", frame_of({{31, {}, 0xFFFFFFFF}, {0x1E, {}}}), "Unknown FRAME hunk 1f, size -1\n",
         damage_of({{DamageKind::unknown_chunk, 1}, {DamageKind::size_field_lies, 1}})},
    };
    for (auto& c : cases) {
        pc::captured_stdout().clear();
        decode(c.frame);
        EXPECT_EQ(pc::captured_stdout(), c.out) << c.what;
        EXPECT_EQ(last_damage, c.damage) << c.what;
        EXPECT_EQ(player.last_display_tick, 0) << c.what << ": nothing was shown, so nothing may be marked";
    }
}

TEST_F(FrameWalker, ChunkCutAtItsFrameEndGetsTheBytesThatAreThere) {
    // A FLI_COPY chunk that claims the whole 8-byte picture in a frame that
    // holds only 3 of its bytes: those 3 arrive, the rest of the picture
    // stays as it was, and nothing past the frame is read.
    auto frame = frame_of({{FLI_COPY, {1, 2, 3, 4, 5, 6, 7, 8}}});
    ExactBytes cut(frame, frame.size() - 5);
    const Damage damage = decode_frame({cut.bytes.get(), cut.size}, 0, player_frame_target());
    EXPECT_TRUE(damage.has(DamageKind::frame_cut_short));
    EXPECT_TRUE(damage.has(DamageKind::chunk_cut_short));
    EXPECT_FALSE(damage.has(DamageKind::size_field_lies)) << "the file cut the frame, not the chunk's size";
    const uint8_t expect[W * H] = {1, 2, 3, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(std::memcmp(player.frame_buffer, expect, W * H), 0);
    EXPECT_NE(player.last_display_tick, 0) << "the cut picture is still shown";
}

TEST_F(FrameWalker, EmptyFrameWaitsOutOneDelayAndMarksThePicture) {
    // A chunk count of 0 is all it takes, even in a frame cut short behind it.
    for (size_t bytes : {size_t(16), size_t(8), size_t(12)}) {
        pc::set_tick_count(5000);
        player.last_display_tick = 5000;
        auto frame = frame_of({});
        frame.resize(bytes);
        decode(frame, 7);
        EXPECT_GE(player.last_display_tick, 5007) << bytes << " bytes";
        EXPECT_LE(player.last_display_tick, 5009) << bytes << " bytes: waited far longer than the delay";
        EXPECT_TRUE(picture_is(0xAA)) << "an empty frame changes nothing";
    }
    EXPECT_EQ(dos_calls(0x0B) + dos_calls(0x08), 0) << "the wait must not look at the keyboard";
}

TEST_F(FrameWalker, PaletteOnlyFrameDoesNotWait) {
    pc::set_tick_count(5000);
    player.last_display_tick = 5000;
    std::vector<uint8_t> one_entry;
    append_u16(one_entry, 1);
    one_entry.insert(one_entry.end(), {0, 1, 10, 20, 30});
    uint32_t before = pc::tick_count();
    decode(frame_of({{COLOR_256, one_entry}, {COLOR_64, one_entry}}), 50);
    EXPECT_EQ(pc::tick_count(), before) << "a palette chunk read the clock: it waited";
    EXPECT_EQ(player.last_display_tick, 5000);
}

TEST_F(FrameWalker, EveryPixelChunkWaitsForItsOwnPicture) {
    pc::set_tick_count(5000);
    player.last_display_tick = 5000;
    pictures.seen = 5000;
    decode(frame_of({{BLACK, {}}, {FLI_COPY, std::vector<uint8_t>(W * H, 9)}, {BLACK, {}}}), 4);
    pictures.look();
    ASSERT_EQ(pictures.ticks.size(), 3u) << "three pixel chunks are three pictures";
    int32_t previous = 5000;
    for (int32_t t : pictures.ticks) {
        EXPECT_GE(t - previous, 4) << "a picture came before its delay";
        previous = t;
    }
    EXPECT_TRUE(picture_is(0));
}

TEST_F(FrameWalker, NoDelayMeansNoWaiting) {
    pc::set_tick_count(5000);
    player.last_display_tick = 4999;
    for (int i = 0; i < 3; ++i) decode(frame_of({}), 0);
    // each empty frame reads the clock once, for its mark, and never waits
    EXPECT_EQ(player.last_display_tick, 5003);
}

TEST_F(FrameWalker, WaitEndsWhenMidnightComesDuringIt) {
    const uint32_t late = pc::ticks_per_day - 3;
    pc::set_tick_count(late);
    player.last_display_tick = int32_t(late);
    // the target lies beyond the end of the day: only the turn of the day
    // can end this wait (a clock that runs away fails the test)
    wait_frame_delay(18);
    EXPECT_LT(pc::tick_count(), 18u);
}

TEST_F(FrameWalker, WaitEndsAtTheFirstTickThatIsDue) {
    pc::set_tick_count(100);
    player.last_display_tick = 100;
    wait_frame_delay(3);
    EXPECT_EQ(pc::tick_count(), 103u);
    wait_frame_delay(0);
    EXPECT_EQ(pc::tick_count(), 103u) << "no delay: the clock is not even read";
}

} // namespace
