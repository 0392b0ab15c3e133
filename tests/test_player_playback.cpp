// The playback passes: the delay from the header, the keys, poll_key's once
// per tick, where passes start, and how memory and disk passes differ.
#include <gtest/gtest.h>

#include <cstring>

#include "display/display.h"
#include "flc/frame_walker.h"
#include "player/loading.h"
#include "player/playback.h"
#include "player_fixtures.h"

namespace {

using namespace player_fixtures;

// The offset counts from the start of the file, so offsets below 128 patch the header and 128 is
// the first frame's size field. The bytes are copied in the host's own order, which must be
// little-endian to match the format. Nothing checks the range: at + 4 must lie inside the vector.
void set_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }

// A frame of type F1FA with these chunks (type, data).
std::vector<uint8_t> frame_with(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& chunks) {
    // The writer puts a 128 byte header first, so a throwaway 1 x 1 file is built and the header
    // cut off again. What is left can be joined with other frames by animation().
    FlicWriter w(FLC_ID, 1, 1, 0);
    w.frame(chunks);
    return std::vector<uint8_t>(w.bytes.begin() + 128, w.bytes.end());
}

// 128 header bytes and then `frames` back to back; the header's size is the
// file's length, oframe1 and oframe2 are 0.
std::vector<uint8_t> animation(uint16_t width, uint16_t height, uint32_t speed,
                               const std::vector<std::vector<uint8_t>>& frames, uint16_t id = FLC_ID) {
    // With oframe1 at 0 each pass starts at offset 128, until a test patches offsets 80 and 84.
    // Frames go in raw, so a test can hand over a cut or malformed frame and its bytes stay as
    // given.
    FlicWriter w(id, width, height, speed);
    for (auto& f : frames) w.raw(f);
    return w.finish(false);
}

// The order is make_pc, then load, then pass. make_pc installs a new PC and resets the player, so
// calling it after load would throw the loaded animation away. Tests that need their own clock,
// keys or heap limit call it again to replace the PC from SetUp.
class Playback : public ::testing::Test {
  protected:
    std::string path;
    // The configuration's hook holds this member's address, which is why load empties it by
    // assignment: the hook goes on writing to the same object.
    PictureTicks pictures;

    // the pictures are logged unless the test watches the clock itself
    void make_pc(pc::TestConfig c, bool log = true) {
        // The hook has to be in the configuration before install takes it. The configuration is
        // passed by value, so the caller's copy stays without the hook.
        if (log) log_pictures(c, &pictures);
        pc::install(c);
        reset_player_state();
    }
    void SetUp() override { make_pc(driven_pc()); }

    // Loads the file as Cinerun does, into memory or for play from disk.
    void load(const std::vector<uint8_t>& bytes, bool disk) {
        path = write_animation(bytes);
        // This must come before disk_mode is set below, or the reset would undo the choice.
        reset_player_state();
        pictures = PictureTicks{};
        player.disk_mode = disk;
        ASSERT_TRUE(open_animation(path.c_str()));
        ASSERT_TRUE(prepare_buffers());
        // Without this check a silent change to disk play during preparation would make the memory
        // half of a test run the disk code twice.
        ASSERT_EQ(player.disk_mode, disk);
        player.frame_delay = delay_from_speed(player.flc_header);
        if (!disk) {
            ASSERT_EQ(load_whole_file(player.animation_file), LoadResult::loaded);
        }
        ASSERT_NE(open_graphics_screen(player.flc_header.width, player.flc_header.height), 0);
        // Opening and loading make DOS calls and may print. Clearing both logs here lets tests
        // compare output and call counts that belong to the passes alone.
        pc::captured_stdout().clear();
        pc::interrupt_log().clear();
    }
    PassEnd pass() {
        return player.disk_mode ? play_disk_pass(player.animation_file) : play_memory_pass(player.file_buffer, player.file_buffer_size);
    }
};

// FLC speeds are milliseconds and FLI speeds are seventieths of a second. FLC 27 gives 27 x 18 /
// 1000 = 0.486, so 0, while 28 gives 0.504, so 1. FLI 5 gives 5 x 18 / 70 = 1.29, so 1, and 6
// gives 1.54, so 2. The pairs sit on both sides of the rounding points. For 238609295 the product
// is 4294967310, which would wrap to 14 in 32 bits. The cap is 60 x 18 = 1080 ticks.
TEST(DelayFromSpeed, NearestTickAtEighteenTicksASecond) {
    const struct {
        uint16_t id;
        uint32_t speed;
        int32_t delay;
    } cases[] = {
        {FLC_ID, 0, 0},    {FLC_ID, 27, 0},   {FLC_ID, 28, 1},  {FLC_ID, 70, 1},   {FLC_ID, 83, 1},
        {FLC_ID, 84, 2},   {FLC_ID, 138, 2},  {FLC_ID, 139, 3}, {FLC_ID, 1000, 18}, {FLI_ID, 0, 0},
        {FLI_ID, 1, 0},    {FLI_ID, 2, 1},    {FLI_ID, 5, 1},   {FLI_ID, 6, 2},    {FLI_ID, 9, 2},
        {FLI_ID, 70, 18},  {FLC_ID, 59000, 1062},
        // 18 x speed overflows 32 bits here; the result must not wrap to a
        // short delay, and a damaged header gets no more than a minute
        {FLC_ID, 238609295, 1080}, {FLC_ID, 0xFFFFFFFF, 1080}, {FLI_ID, 0xFFFFFFFF, 1080},
        {FLC_ID, 60000, 1080},
    };
    for (auto& c : cases) {
        FlcHeader h;
        h.id = c.id;
        h.speed = c.speed;
        EXPECT_EQ(delay_from_speed(h), c.delay) << std::hex << c.id << std::dec << " speed " << c.speed;
    }
}

// Digits 1 to 9 set the delay to 10 minus the digit, and 0 sets no delay. The characters '/' and
// ':' are the direct neighbours of '0' and '9', so they catch a digit range that is one too wide.
TEST(Keys, TableOfEffects) {
    const struct {
        int key;
        bool stops;
        int32_t delay; // frame_delay afterwards, from 5
    } cases[] = {
        {27, true, 5},  {'0', false, 0}, {'1', false, 9}, {'2', false, 8}, {'3', false, 7},
        {'4', false, 6}, {'5', false, 5}, {'6', false, 4}, {'7', false, 3}, {'8', false, 2},
        {'9', false, 1}, {'q', false, 5}, {0, false, 5},   {'/', false, 5}, {':', false, 5},
        {0x3B, false, 5}, {255, false, 5},
    };
    for (auto& c : cases) {
        // Earlier rows change the delay, so it is put back before each key.
        player.frame_delay = 5;
        EXPECT_EQ(apply_key(c.key), c.stops) << "key " << c.key;
        EXPECT_EQ(player.frame_delay, c.delay) << "key " << c.key;
    }
}

// DOS function 0Bh asks whether a key waits and 08h reads one. The clock stands at ticks 50, 51
// and 52 in turn, with one question at each, which makes three. Only the first two find a key, so
// there are two reads.
TEST_F(Playback, PollKeyAsksDosAtMostOncePerTick) {
    auto c = driven_pc();
    c.ticks_per_read = 0; // a clock that moves only when the test says
    // Any tick but 0 will do: last_key_tick starts at 0, and an equal clock would keep the first
    // poll from asking.
    c.start_tick = 50;
    make_pc(c);
    ASSERT_TRUE(pc::push_key('a', 0));
    ASSERT_TRUE(pc::push_key('b', 0));
    pc::interrupt_log().clear();
    EXPECT_EQ(poll_key(), 'a');
    for (int i = 0; i < 5; ++i) EXPECT_EQ(poll_key(), 0) << "a key waits, but this tick was asked already";
    EXPECT_EQ(dos_calls(0x0B), 1);
    pc::advance_ticks(1);
    EXPECT_EQ(poll_key(), 'b');
    EXPECT_EQ(poll_key(), 0);
    pc::advance_ticks(1);
    EXPECT_EQ(poll_key(), 0) << "no key left";
    EXPECT_EQ(dos_calls(0x0B), 3);
    EXPECT_EQ(dos_calls(0x08), 2) << "a character is read only when one is waiting";
}

// The Esc is waiting, yet the poll returns 0 because the clock still equals last_key_tick. This is
// the price of remembering only a tick number and no separate "never asked" state.
TEST_F(Playback, PollKeyAtTheTickItLastAskedDoesNotAsk) {
    auto c = driven_pc();
    c.ticks_per_read = 0;
    c.start_tick = 0; // last_key_tick starts at 0
    make_pc(c);
    ASSERT_TRUE(pc::push_key(27, 1));
    pc::interrupt_log().clear();
    EXPECT_EQ(poll_key(), 0);
    EXPECT_EQ(dos_calls(0x0B), 0);
}

// DOS hands over an extended key as a 0 and, on the next read, its scan code. poll_key passes both
// on as ordinary keys, so a scan code that equals a digit or Esc acts as that key. The two polls
// give two bytes only because the driven clock moves on between them.
TEST_F(Playback, ExtendedKeyIsTwoKeysOnTwoPolls) {
    const struct {
        uint8_t scan;
        bool stops;
        int32_t delay;
    } cases[] = {
        {0x3B, false, 5}, // F1: 0, then 59
        {0x30, false, 0}, // Alt+B: 0, then 48, which is the key 0
        {0x1B, true, 5},  // Alt+]: 0, then 27, which is Esc
    };
    for (auto& c : cases) {
        // A new PC for each row leaves no key and no tick from the row before.
        make_pc(driven_pc());
        player.frame_delay = 5;
        ASSERT_TRUE(pc::push_key(0, c.scan));
        EXPECT_FALSE(apply_key(poll_key())) << "the leading 0 does nothing";
        EXPECT_EQ(player.frame_delay, 5);
        EXPECT_EQ(apply_key(poll_key()), c.stops) << "scan " << int(c.scan);
        EXPECT_EQ(player.frame_delay, c.delay) << "scan " << int(c.scan);
    }
}

// An oframe1 of 0 makes all passes start right after the header, and oframe2 is then ignored.
// Otherwise the first pass starts at oframe1 and later ones at oframe2, which may lie before it,
// as 148 does before 300.
TEST_F(Playback, PassStartRules) {
    const struct {
        uint32_t oframe1, oframe2;
        uint32_t starts[3];
    } cases[] = {
        {0, 2000, {128, 128, 128}},
        {128, 2000, {128, 2000, 2000}},
        {300, 148, {300, 148, 148}},
    };
    for (auto& c : cases) {
        reset_player_state();
        player.flc_header.oframe1 = c.oframe1;
        player.flc_header.oframe2 = c.oframe2;
        // Each call counts as the start of a pass, so three calls stand for three passes. The
        // state that tells the first from the later ones is why the player is reset for each row.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(pass_start_offset(), c.starts[i]) << c.oframe1 << " pass " << i;
    }
}

TEST_F(Playback, OtherFrameTypesAreReportedAndPrefixFramesSkippedInBothModes) {
    // The frames begin at 128, 152, 172 and 194: the prefix frame takes 24 bytes, the unknown one
    // 20, and the BLACK frame 16 + 6 = 22. The expected offsets below depend on these sizes.
    auto bytes = animation(4, 2, 0,
                           {bare_frame(PREFIX_TYPE, 24), bare_frame(0x1234, 20), frame_with({{BLACK, {}}}),
                            bare_frame(0x4321, 16)});
    for (bool disk : {false, true}) {
        load(bytes, disk);
        // The 4 x 2 picture is filled with a value BLACK does not write, so a 0 afterwards proves
        // that the frame between the unknown ones was decoded.
        std::memset(player.frame_buffer, 0xAA, 8);
        EXPECT_EQ(pass(), PassEnd::done);
        EXPECT_EQ(pc::captured_stdout(),
                  "Offset 152, unknown hunk 1234, size 20\nOffset 194, unknown hunk 4321, size 16\n")
            << (disk ? "disk" : "memory");
        EXPECT_EQ(player.frame_buffer[0], 0) << "the ordinary frame between them was not decoded";
    }
}

TEST_F(Playback, FirstPassFromOframe1LaterPassesFromOframe2) {
    auto bytes = animation(4, 2, 0, {bare_frame(0x1111, 20), bare_frame(0x2222, 16), bare_frame(0x3333, 16)});
    // 128 is the first frame and 128 + 20 = 148 the second, so frame 1111 belongs to the first
    // pass only.
    set_u32(bytes, 80, 128);
    set_u32(bytes, 84, 148);
    for (bool disk : {false, true}) {
        load(bytes, disk);
        EXPECT_EQ(pass(), PassEnd::done);
        EXPECT_EQ(pc::captured_stdout(),
                  "Offset 128, unknown hunk 1111, size 20\nOffset 148, unknown hunk 2222, size 16\n"
                  "Offset 164, unknown hunk 3333, size 16\n");
        pc::captured_stdout().clear();
        EXPECT_EQ(pass(), PassEnd::done);
        EXPECT_EQ(pass(), PassEnd::done);
        EXPECT_EQ(pc::captured_stdout(),
                  "Offset 148, unknown hunk 2222, size 16\nOffset 164, unknown hunk 3333, size 16\n"
                  "Offset 148, unknown hunk 2222, size 16\nOffset 164, unknown hunk 3333, size 16\n")
            << (disk ? "disk" : "memory");
    }
}

// A size of 0 gives no way to step to the next frame, so the third frame is not reached in either
// mode. The pass still ends as done, not as nothing, because a frame came before. The second pass
// shows that the next one starts over as usual.
TEST_F(Playback, FrameOfSizeZeroEndsThePass) {
    auto bytes = animation(4, 2, 0, {bare_frame(0x1111, 20), bare_frame(0x2222, 16), bare_frame(0x3333, 16)});
    set_u32(bytes, 148, 0); // the second frame's size
    const struct {
        bool disk;
        std::string out;
    } cases[] = {
        // memory reads the type of the empty frame before its size ends the pass
        {false, "Offset 128, unknown hunk 1111, size 20\nOffset 148, unknown hunk 2222, size 0\n"},
        {true, "Offset 128, unknown hunk 1111, size 20\n"},
    };
    for (auto& c : cases) {
        load(bytes, c.disk);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(pass(), PassEnd::done);
        EXPECT_EQ(pc::captured_stdout(), c.out + c.out) << (c.disk ? "disk" : "memory");
    }
}

// Memory play is bounded by the buffer, which is as long as the header's size says: 128 + 20 =
// 148. Disk play follows the frames' own sizes for as long as the file gives bytes.
TEST_F(Playback, BytesAfterTheHeaderSizeArePlayedFromDiskOnly) {
    auto bytes = animation(4, 2, 0, {bare_frame(0x1111, 20), bare_frame(0x2222, 16)});
    set_u32(bytes, 0, 148); // the header's size ends after the first frame
    const std::string first = "Offset 128, unknown hunk 1111, size 20\n";
    load(bytes, false);
    EXPECT_EQ(player.file_buffer_size, 148u);
    EXPECT_EQ(pass(), PassEnd::done);
    EXPECT_EQ(pc::captured_stdout(), first);
    load(bytes, true);
    EXPECT_EQ(pass(), PassEnd::done);
    EXPECT_EQ(pc::captured_stdout(), first + "Offset 148, unknown hunk 2222, size 16\n");
}

TEST_F(Playback, PassWithNothingToPlayEndsPlayback) {
    // Passes repeat without end; one that finds no frame at its start would
    // repeat without showing anything (from disk, without a key ever read).
    auto one = animation(4, 2, 0, {bare_frame(0x1111, 20)});
    // Both offsets are moved, and 5000 lies well past the 148 bytes of the file.
    auto start_past_end = one;
    set_u32(start_past_end, 80, 5000);
    set_u32(start_past_end, 84, 5000);
    // Offset 128 is the first frame's size. In memory its type is still reported, so a pass can
    // print a line and yet count as having played nothing.
    auto zero_first = one;
    set_u32(zero_first, 128, 0);
    auto header_only = animation(4, 2, 0, {});
    auto short_size = one;
    set_u32(short_size, 0, 100); // a header size below 128
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool disk;
        std::string out;
    } cases[] = {
        {"start past the end, memory", start_past_end, false, ""},
        {"start past the end, disk", start_past_end, true, ""},
        {"first frame of size 0, memory", zero_first, false, "Offset 128, unknown hunk 1111, size 0\n"},
        {"first frame of size 0, disk", zero_first, true, ""},
        {"no frames, memory", header_only, false, ""},
        {"no frames, disk", header_only, true, ""},
        {"header size below 128, memory", short_size, false, ""},
    };
    for (auto& c : cases) {
        load(c.bytes, c.disk);
        EXPECT_EQ(pass(), PassEnd::nothing) << c.what;
        EXPECT_EQ(pc::captured_stdout(), c.out) << c.what;
    }
}

TEST_F(Playback, FrameRunningPastTheDataIsWalkedOnlyAsFarAsItsBytes) {
    // The first frame writes a postage stamp of 0x99 bytes where the second
    // frame's pixels lie; the second frame is cut after three of its pixels.
    std::vector<uint8_t> stamp(8, 0x99);
    // The stamp's pixels begin at 16 + 6 = 22 in the first frame, and so do the second frame's
    // pixels. A disk buffer used for both frames still holds 0x99 behind the second frame's last
    // byte, and walking too far would bring those bytes into the picture.
    auto first = frame_with({{PSTAMP, stamp}, {FLI_COPY, std::vector<uint8_t>(8, 7)}});
    auto second = frame_with({{FLI_COPY, {1, 2, 3, 4, 5, 6, 7, 8}}});
    // The size field keeps saying 30 while 25 bytes remain: 16 of frame header, 6 of chunk header
    // and 3 pixels. The other five pixels must keep the 7 from the first frame.
    second.resize(second.size() - 5);
    auto bytes = animation(4, 2, 0, {first, second});
    const uint8_t expect[8] = {1, 2, 3, 7, 7, 7, 7, 7};
    for (bool disk : {false, true}) {
        load(bytes, disk);
        EXPECT_EQ(pass(), PassEnd::done);
        EXPECT_EQ(std::memcmp(player.frame_buffer, expect, 8), 0) << (disk ? "disk" : "memory");
        EXPECT_EQ(pass(), PassEnd::done) << "the next pass plays as before";
    }
}

// A frame's read also fetches the size field of the frame after it. That is why three frames cost
// three reads and only the first size needs one of its own. Functions 42h and 3Fh are the DOS seek
// and read.
TEST_F(Playback, DiskPassSeeksOnceAndReadsOncePerFrame) {
    auto bytes = animation(4, 2, 0, {bare_frame(PREFIX_TYPE, 20), frame_with({{BLACK, {}}}), bare_frame(PREFIX_TYPE, 16)});
    load(bytes, true);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pass(), PassEnd::done);
    EXPECT_EQ(dos_calls(0x42), 3) << "one seek per pass";
    EXPECT_EQ(dos_calls(0x3F), 3 * (1 + 3)) << "per pass: the first size field, then one read per frame";
    load(bytes, false);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pass(), PassEnd::done);
    EXPECT_EQ(dos_calls(0x42) + dos_calls(0x3F), 0) << "memory play touches no file";
}

// The buffer must hold a frame and the four bytes of the next size field. The first frame needs
// 127996 + 4 = 128000, exactly two pictures; the second needs 128001.
TEST_F(Playback, DiskBufferStartsAtTwoPicturesAndGrowsToExactlyTheFrame) {
    const uint32_t two_pictures = 2 * 320 * 200;
    auto bytes = animation(320, 200, 0,
                           {bare_frame(PREFIX_TYPE, two_pictures - 4), bare_frame(PREFIX_TYPE, two_pictures - 3),
                            bare_frame(PREFIX_TYPE, 100)});
    load(bytes, true);
    EXPECT_EQ(player.file_buffer, nullptr) << "the disk buffer is taken by the first pass";
    // The pass is taken apart here so that the buffer can be looked at between frames.
    // start_disk_frames comes first because it reads the size that the first read_disk_frame
    // relies on.
    ASSERT_EQ(start_disk_frames(player.animation_file, 128), DiskStart::ready);
    EXPECT_EQ(player.file_buffer_size, two_pictures);
    uint32_t size = 0, arrived = 0;
    ASSERT_EQ(read_disk_frame(player.animation_file, &size, &arrived), DiskFrame::frame);
    EXPECT_EQ(player.file_buffer_size, two_pictures) << "size + 4 fits: no growth";
    ASSERT_EQ(read_disk_frame(player.animation_file, &size, &arrived), DiskFrame::frame);
    EXPECT_EQ(player.file_buffer_size, two_pictures + 1) << "one byte more: exactly size + 4";
    ASSERT_EQ(read_disk_frame(player.animation_file, &size, &arrived), DiskFrame::frame);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(arrived, 100u);
    EXPECT_EQ(player.file_buffer_size, two_pictures + 1) << "never shrinks";
    EXPECT_EQ(read_disk_frame(player.animation_file, &size, &arrived), DiskFrame::end_of_pass);
    // Measured after the growth, so a pass that keeps the grown buffer leaves this number
    // unchanged.
    uint64_t in_use = pc::heap_in_use();
    EXPECT_EQ(pass(), PassEnd::done);
    EXPECT_EQ(pc::heap_in_use(), in_use) << "steady playback allocates nothing";
}

// The first limit is 8 + 16 - 1 = 23 bytes: the picture fits and the disk buffer lacks one byte.
// In the second row the first buffer fits and the growth to 2 MiB does not. In the last two, size
// + 4 would wrap to 3 and 0. Their limit of 2^40 is above what they ask for, so the refusal cannot
// come from the limit.
TEST_F(Playback, DiskBufferThatCannotBeHadEndsPlayback) {
    const uint32_t picture = 4 * 2;
    const struct {
        const char* what;
        uint64_t heap_limit;
        uint32_t frame_size;
    } cases[] = {
        {"first allocation", picture + 2 * picture - 1, 16},
        {"growth", 1 << 20, 2u << 20},
        // size + 4 beyond 32 bits must not wrap to a small buffer
        {"size field 0xFFFFFFFF", uint64_t(1) << 40, 0xFFFFFFFF},
        {"size field 0xFFFFFFFC", uint64_t(1) << 40, 0xFFFFFFFC},
    };
    for (auto& c : cases) {
        auto cfg = driven_pc();
        cfg.heap_limit = c.heap_limit;
        make_pc(cfg);
        auto bytes = animation(4, 2, 0, {bare_frame(PREFIX_TYPE, 16), bare_frame(PREFIX_TYPE, 16)});
        set_u32(bytes, 128, c.frame_size);
        load(bytes, true);
        EXPECT_EQ(pass(), PassEnd::out_of_memory) << c.what;
        EXPECT_EQ(pc::captured_stdout(), "Insufficient memory!\n") << c.what;
    }
}

TEST_F(Playback, FramesShorterThanTheirHeaderStayInsideTheBuffer) {
    // A 1 x 1 picture: twice the picture is smaller than a size field.
    // Frames of 4 and 5 bytes hold no complete header; their type is read
    // from the bytes behind them, in memory and from disk alike.
    const std::vector<uint8_t> tail = {4, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 0x34, 0, 0, 0, 0, 0, 0};
    auto bytes = animation(1, 1, 0, {tail});
    const std::string frames = "Offset 128, unknown hunk 4, size 4\nOffset 132, unknown hunk 5, size 4\n"
                               "Offset 136, unknown hunk 34, size 5\n";
    const struct {
        bool disk;
        std::string out;
    } cases[] = {
        {false, frames + "Offset 141, unknown hunk 0, size 0\n"},
        {true, frames},
    };
    for (auto& c : cases) {
        load(bytes, c.disk);
        EXPECT_EQ(pass(), PassEnd::done);
        EXPECT_EQ(pass(), PassEnd::done);
        EXPECT_EQ(pc::captured_stdout(), c.out + c.out) << (c.disk ? "disk" : "memory");
    }
}

// Pictures are counted by what is shown, not by frame: a frame with two BLACK chunks shows two, an
// empty frame shows one, and a palette change shows none.
TEST_F(Playback, PicturesAreAtLeastTheDelayApartAcrossPasses) {
    // FLC speed 167 ms: 3 ticks
    auto bytes = animation(4, 2, 167, {frame_with({{BLACK, {}}}), frame_with({{COLOR_256, {0, 0}}}),
                                       frame_with({}), frame_with({{BLACK, {}}, {BLACK, {}}})});
    for (bool disk : {false, true}) {
        load(bytes, disk);
        ASSERT_EQ(player.frame_delay, 3);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(pass(), PassEnd::done);
        // The log is filled when the clock is read, so a last look picks up a picture shown after
        // the final reading.
        pictures.look();
        // per pass: BLACK, the empty frame, two BLACK; the palette frame none
        ASSERT_EQ(pictures.ticks.size(), 3u * 4u) << (disk ? "disk" : "memory");
        // The index runs across the ends of passes, so the wait must hold between the last picture
        // of one pass and the first of the next too.
        for (size_t i = 1; i < pictures.ticks.size(); ++i)
            EXPECT_GE(pictures.ticks[i] - pictures.ticks[i - 1], 3) << "picture " << i;
    }
}

TEST_F(Playback, DigitKeysChangeThePaceFromTheNextPicture) {
    auto black = frame_with({{BLACK, {}}});
    auto bytes = animation(4, 2, 0, {black, black, black, black});
    // One key is taken after each frame: the 1 after the first, which makes the second picture
    // wait 9 ticks, and the Esc after the second.
    make_pc(driven_pc("1\x1b"));
    load(bytes, false);
    ASSERT_EQ(player.frame_delay, 0);
    EXPECT_EQ(pass(), PassEnd::stopped) << "Esc after the second frame";
    pictures.look();
    ASSERT_EQ(pictures.ticks.size(), 2u);
    EXPECT_GE(pictures.ticks[1] - pictures.ticks[0], 9) << "key 1 sets 9 ticks";
    EXPECT_EQ(player.frame_delay, 9);
}

TEST_F(Playback, EscDuringALongWaitEndsPlaybackAfterThatPicture) {
    auto black = frame_with({{BLACK, {}}});
    auto bytes = animation(4, 2, 1000, {black, black, black}); // 18 ticks
    for (bool disk : {false, true}) {
        // Esc is typed while the first picture waits
        uint32_t typed_at = 0;
        auto c = driven_pc();
        // typed_at is 0 while the file loads, which keeps the hook from typing. It is set just
        // before the pass.
        c.on_tick_read = [this, &typed_at](uint64_t) {
            pictures.look();
            if (typed_at && pc::tick_count() == typed_at) pc::push_key(27, 1);
        };
        // This test has its own tick hook, which does the looking itself, so the logging hook is
        // left out.
        make_pc(c, false);
        load(bytes, disk);
        // The first picture is timed from now, so it must wait the full 18 ticks and the key at
        // tick 5 falls inside that wait. Without this the picture might be due at once.
        player.last_display_tick = int32_t(pc::tick_count());
        pictures.seen = player.last_display_tick;
        typed_at = pc::tick_count() + 5;
        EXPECT_EQ(pass(), PassEnd::stopped);
        pictures.look();
        ASSERT_EQ(pictures.ticks.size(), 1u) << "the waiting picture is shown, the next frame is not";
        // The picture is due 18 ticks after the start and the key comes after 5, so at least 13
        // ticks must lie between them.
        EXPECT_GE(pictures.ticks[0] - int32_t(typed_at), 18 - 5) << "the wait was cut short by the key";
    }
}

// The loop the export tool plays through: a hook after every frame of type
// F1FA, keys left alone when asked, and the hook able to end the pass.
TEST_F(Playback, PassHooksSeeEveryPictureAndCanLeaveTheKeysAlone) {
    auto black = frame_with({{BLACK, {}}});
    auto bytes = animation(4, 2, 0, {black, bare_frame(PREFIX_TYPE), black, bare_frame(0x1234), black});
    const struct {
        int stop_after; // the hook ends the pass at this picture; 0: never
        PassEnd outcome;
        int pictures;
    } cases[] = {{0, PassEnd::done, 3}, {2, PassEnd::stopped, 2}};
    for (bool disk : {false, true}) {
        for (auto& c : cases) {
            load(bytes, disk);
            // The waiting Esc would stop the pass if the keys were read, so an outcome of done
            // also shows that they were not.
            ASSERT_TRUE(pc::push_key(27, 1));
            struct Seen {
                int stop_after, pictures = 0;
            } seen{c.stop_after};
            PassHooks hooks;
            hooks.keys = false;
            // The hook is a plain function without captures, so its counter travels through
            // context and must outlive the pass. Returning false ends the pass. With stop_after at
            // 0 the count, already 1 at the first picture, never matches and all three are seen.
            hooks.after_picture = [](void* context) {
                auto* s = static_cast<Seen*>(context);
                return ++s->pictures != s->stop_after;
            };
            hooks.context = &seen;
            const PassEnd outcome = disk ? play_disk_pass(player.animation_file, hooks)
                                             : play_memory_pass(player.file_buffer, player.file_buffer_size, hooks);
            const char* where = disk ? "disk" : "memory";
            EXPECT_EQ(outcome, c.outcome) << where;
            EXPECT_EQ(seen.pictures, c.pictures) << where << ": the hook runs after F1FA frames only";
            EXPECT_EQ(dos_calls(0x0B) + dos_calls(0x08), 0) << where << ": the keyboard was looked at";
            // This has to follow the count above, because poll_key makes those DOS calls itself.
            EXPECT_EQ(poll_key(), 27) << where << ": the waiting Esc was taken";
        }
    }
}

} // namespace
