// Runs of pixels into banked video memory, and palette entries into the DAC.
#include <gtest/gtest.h>

#include "display/display.h"
#include "graphics_fixture.h"
#include "inspect/pc_inspect.h"

namespace {

using namespace graphics_fixture;

// A screen opened the way the player opens it, for a frame of width x height.
void open_for(const pc::TestConfig& c, int32_t width, int32_t height, int32_t mode) {
    // The log is emptied last, after the mode is set, so that the calls a test counts are those
    // its own writes cause. A failed ASSERT here ends this helper but not the test that called it.
    start(c);
    ASSERT_EQ(open_graphics_screen(width, height), mode);
    pc::interrupt_log().clear();
}

// Mode 13h shows 320 * 200 = 64,000 bytes, which fit in one 64 KB window. A whole frame therefore
// goes out without a video call.
TEST(BankedWriter, ModeThirteenNeverMovesTheWindowNorSplitsARun) {
    open_for(quiet_pc(), 320, 200, 0x13);
    auto picture = ramp(320 * 200);
    put_frame(picture.data(), 320, 200);
    EXPECT_EQ(video_memory(0, 320 * 200), picture);
    EXPECT_TRUE(video_calls().empty());
    // Asking for a bank directly has no effect here either: no call is made and the bank on record
    // stays 0.
    set_write_bank(3);
    EXPECT_TRUE(video_calls().empty());
    EXPECT_EQ(display.driver.current_bank, 0);
}

// After a mode is set, the window's position counts as unknown, so even bank 0 needs a call. The
// last of the three runs ends at 101 * 640 + 100 = 64,740, still below 65,536, so the one call
// serves them all. A WindowCall holds the window first and its position second.
TEST(BankedWriter, TheFirstWriteAfterAVesaModePositionsTheWindowEvenForBankZero) {
    open_for(quiet_pc(), 640, 480, 0x101);
    auto pixels = ramp(100);
    put_run(0, 100, 0, pixels.data());
    put_run(0, 100, 1, pixels.data());
    put_run(0, 100, 101, pixels.data());
    EXPECT_EQ(window_calls(), (std::vector<WindowCall>{{0, 0}})) << "runs within one bank: one call in all";
    EXPECT_EQ(display.driver.current_bank, 0);
    EXPECT_EQ(video_memory(640, 100), pixels);
}

TEST(BankedWriter, ARunAcrossABankEndIsSplitOnceAtIt) {
    // line 102 of a 640-byte-per-line mode starts at 65,280: 256 pixels
    // are left in bank 0, 384 go to the start of bank 1
    for (bool window_on_bank_zero : {false, true}) {
        // The same run is written from two starting states. With the position still unknown, bank
        // 0 must be set before bank 1; with the window already on bank 0, that first call must not
        // be repeated.
        open_for(quiet_pc(), 640, 480, 0x101);
        if (window_on_bank_zero) {
            set_write_bank(0);
            pc::interrupt_log().clear();
        }
        auto pixels = ramp(640);
        write_screen_run(0, 102, 640, pixels.data());
        std::vector<WindowCall> expected;
        if (!window_on_bank_zero) expected.push_back({0, 0});
        expected.push_back({0, 1});
        EXPECT_EQ(window_calls(), expected);
        EXPECT_EQ(display.driver.current_bank, 1);
        EXPECT_EQ(video_memory(65280, 640), pixels);
        // The 64 bytes on either side of the run must stay zero. They would catch a first part
        // that starts too early and a second part that is longer than the 384 pixels left over.
        EXPECT_TRUE(all_zero(video_memory(65280 - 64, 64)));
        EXPECT_TRUE(all_zero(video_memory(65280 + 640, 64)));
    }
}

// The run fills bytes 65,280 to 65,535, the last of bank 0. A writer that moved the window as soon
// as it reached the boundary, rather than when pixels remain, would add a needless call {0, 1}.
TEST(BankedWriter, ARunEndingExactlyAtTheBankEndNeedsNoSecondWindowCall) {
    open_for(quiet_pc(), 640, 480, 0x101);
    auto pixels = ramp(256);
    write_screen_run(0, 102, 256, pixels.data());
    EXPECT_EQ(window_calls(), (std::vector<WindowCall>{{0, 0}}));
    EXPECT_EQ(video_memory(65280, 256), pixels);
    EXPECT_TRUE(all_zero(video_memory(65536, 64)));
}

TEST(BankedWriter, WindowPositionsAreBanksTimesTheStepOfTheGranularity) {
    // 2048 bytes a line and 4 KB granularity: a 64 KB bank is 16 positions,
    // and the 640 pixels of a line sit at the start of 2048-byte lines
    auto c = quiet_pc();
    auto* s = mode_spec(c, 0x101);
    s->bytes_per_line = 2048;
    s->granularity_kb = 4;
    open_for(c, 640, 480, 0x101);
    auto picture = ramp(640 * 480, 9);
    put_frame(picture.data(), 640, 480);
    std::vector<WindowCall> expected;
    // 480 * 2048 / 65536 is 15, so the banks are 0 to 14 and the positions 0, 16, 32 up to 224. A
    // bank holds exactly 32 lines, so no line is split.
    for (uint16_t bank = 0; bank < 480 * 2048 / 65536; ++bank) expected.push_back({0, uint16_t(bank * 16)});
    EXPECT_EQ(window_calls(), expected);
    for (int y : {0, 31, 32, 255, 479}) {
        std::vector<uint8_t> line(picture.begin() + y * 640, picture.begin() + (y + 1) * 640);
        EXPECT_EQ(video_memory(size_t(y) * 2048, 640), line) << "line " << y;
        EXPECT_TRUE(all_zero(video_memory(size_t(y) * 2048 + 640, 2048 - 640))) << "padding of line " << y;
    }
}

TEST(BankedWriter, PutFramePlacesTheCentredFrameLineByLine) {
    // 500 x 300 on 640 x 400: offsets 70, 50
    open_for(quiet_pc(), 500, 300, 0x100);
    auto picture = ramp(500 * 300, 3);
    put_frame(picture.data(), 500, 300);
    for (int y : {0, 1, 149, 299}) {
        std::vector<uint8_t> line(picture.begin() + y * 500, picture.begin() + (y + 1) * 500);
        size_t at = size_t(50 + y) * 640 + 70;
        EXPECT_EQ(video_memory(at, 500), line) << "line " << y;
        EXPECT_TRUE(all_zero(video_memory(at - 70, 70))) << "left of line " << y;
    }
    EXPECT_TRUE(all_zero(video_memory(0, 50 * 640))) << "above the frame";
    EXPECT_TRUE(all_zero(video_memory(350 * 640, 50 * 640))) << "below the frame";
}

TEST(BankedWriter, PutRunAddsTheOffsets) {
    open_for(quiet_pc(), 100, 50, 0x13); // offsets 110, 75
    auto pixels = ramp(10);
    put_run(5, 10, 7, pixels.data());
    EXPECT_EQ(video_memory((75 + 7) * 320 + 110 + 5, 10), pixels);
}

// A height of zero, a negative height and a count of zero are accepted quietly and draw nothing.
// The position 10, 200 lies on the screen, so it is the count alone that makes the last write
// empty.
TEST(BankedWriter, EmptyWritesWriteNothing) {
    open_for(quiet_pc(), 640, 480, 0x101);
    auto pixels = ramp(640);
    put_frame(pixels.data(), 640, 0);
    put_frame(pixels.data(), 640, -5);
    write_screen_run(10, 200, 0, pixels.data());
    EXPECT_TRUE(all_zero(video_memory(0, 640 * 480)));
}

struct BadRun {
    const char* name;
    int32_t x, y, count;
};

class RejectedRun : public ::testing::TestWithParam<BadRun> {};

// A window of 1 KB makes a run of a full 640-pixel line longer than a bank.
TEST_P(RejectedRun, WritesNothingAnywhere) {
    const BadRun& b = GetParam();
    auto c = quiet_pc();
    auto* s = mode_spec(c, 0x101);
    s->granularity_kb = 1;
    s->win_size_kb = 1;
    open_for(c, 640, 480, 0x101);
    // There are more pixels here than the largest count in the cases asks for, and none is zero,
    // so a byte that was written can be told from untouched memory.
    std::vector<uint8_t> pixels(4096, 0xEE);
    // The copy is compared after the run, so that a write to a wrong address shows even when it
    // misses the video memory.
    const std::vector<uint8_t> low_before = pc::low_memory_copy();
    write_screen_run(b.x, b.y, b.count, pixels.data());
    EXPECT_TRUE(all_zero(video_memory(0, 640 * 480)));
    EXPECT_TRUE(window_calls().empty());
    EXPECT_TRUE(pc::low_memory_copy() == low_before);
}

INSTANTIATE_TEST_SUITE_P(Cases, RejectedRun,
                         ::testing::Values(BadRun{"LongerThanABank", 0, 10, 1025},
                                           BadRun{"NegativeCount", 10, 10, -1},
                                           BadRun{"LeftOfTheScreen", -1, 10, 4},
                                           BadRun{"AboveTheScreen", 0, -1, 4},
                                           BadRun{"PastTheRightEdge", 637, 10, 4},
                                           BadRun{"BelowTheScreen", 0, 480, 4},
                                           BadRun{"FarBelowTheScreen", 0, 2000000000, 4},
                                           BadRun{"FarRight", 2147483647, 0, 1}),
                         [](const auto& info) { return info.param.name; });

// The bounds have to be checked after the offsets are added: -111 + 110 and -76 + 75 both give -1,
// and 2,147,483,647 + 110 overflows 32 bits. The refused writes use 0xEE, so whatever they let
// through would raise the count at the end.
TEST(BankedWriter, OffsetsCannotCarryARunOffTheScreen) {
    open_for(quiet_pc(), 100, 50, 0x13); // offsets 110, 75
    std::vector<uint8_t> pixels(400, 0xEE);
    put_run(-111, 4, 0, pixels.data());
    put_run(0, 4, -76, pixels.data());
    put_run(2147483647, 4, 0, pixels.data());
    put_run(0, 300, 0, pixels.data()); // 110 + 300 > 320
    put_frame(pixels.data(), 300, 1);
    // a frame taller than the screen stops at its bottom: the 125 lines below
    // the offset are all that is read
    std::vector<uint8_t> tall(100 * 125, 0xDD);
    // The screen has 200 - 75 = 125 lines from the offset down, and the buffer holds exactly that
    // many. Reading one line more would run past its end.
    put_frame(tall.data(), 100, 2147483647);
    auto memory = video_memory(0, 65536);
    size_t written = 0;
    for (uint8_t b : memory) written += b != 0;
    EXPECT_EQ(written, 100u * 125) << "only the 125 lines of the last frame that lie on the screen";
}

// No screen is opened here, so there is no mode to write in. The 64 KB window at A0000h is
// compared with a copy of itself, so the test need not assume what it holds at the start.
TEST(BankedWriter, NothingIsWrittenBeforeAModeIsSet) {
    start(quiet_pc());
    std::vector<uint8_t> pixels(64, 0xEE);
    std::vector<uint8_t> window_before(pc::low_memory() + 0xA0000, pc::low_memory() + 0xB0000);
    write_screen_run(0, 0, 64, pixels.data());
    put_frame(pixels.data(), 8, 8);
    EXPECT_EQ(std::vector<uint8_t>(pc::low_memory() + 0xA0000, pc::low_memory() + 0xB0000), window_before);
    EXPECT_TRUE(window_calls().empty());
}

// In the VBE window attributes bit 0 means present, bit 1 readable and bit 2 writeable. 0x03 is
// thus a window for reading and 0x05 one for writing, and the writer has to choose B although both
// share the segment A000h.
TEST(BankedWriter, WritesThroughWindowBLandInVideoMemory) {
    auto c = quiet_pc();
    auto* s = mode_spec(c, 0x103);
    s->win_a_attributes = 0x03; // A reads
    s->win_b_attributes = 0x05; // B writes
    s->win_a_segment = 0xA000;
    s->win_b_segment = 0xA000;
    open_for(c, 800, 600, 0x103);
    auto picture = ramp(800 * 600, 5);
    put_frame(picture.data(), 800, 600);
    EXPECT_EQ(video_memory(0, 800 * 600), picture);
    auto calls = window_calls();
    // 800 * 600 = 480,000 bytes touch 8 banks, the last one in part, which is why the division
    // rounds up. Lines of 800 bytes cross the bank ends, yet each bank is selected once.
    ASSERT_EQ(calls.size(), size_t((800 * 600 + 65535) / 65536));
    for (const auto& call : calls) EXPECT_EQ(call.window, 1);
}

// The DAC keeps six bits a component, so values are shifted right by two: 255 gives 63, 128 gives
// 32 and 3 gives 0. Index 300 leaves as 300 - 256 = 44.
TEST(PaletteOutput, ComponentsReachTheDacAsTheirUpperSixBits) {
    start(quiet_pc());
    set_palette_entry(5, 255, 128, 3);
    set_palette_entry(6, 63 * 4, 0, 4); // a COLOR_64 component of 63 arrives as 252
    set_palette_entry(300, 8, 9, 10);   // only the low 8 bits of the index go out
    // Port 3C8h takes the index of the entry to write and 3C9h then takes red, green and blue in
    // turn, so an entry is four port writes whose order matters.
    const std::vector<std::pair<uint16_t, uint8_t>> expected = {
        {0x3C8, 5},  {0x3C9, 63}, {0x3C9, 32}, {0x3C9, 0}, {0x3C8, 6}, {0x3C9, 63},
        {0x3C9, 0},  {0x3C9, 1},  {0x3C8, 44}, {0x3C9, 2}, {0x3C9, 2}, {0x3C9, 2}};
    std::vector<std::pair<uint16_t, uint8_t>> written;
    for (const auto& p : pc::port_log()) written.push_back({p.port, p.value});
    EXPECT_EQ(written, expected) << "the index goes out for every entry, ascending or not";
    pc::ScreenView v = pc::screen();
    EXPECT_EQ((std::vector<int>{v.dac[5][0], v.dac[5][1], v.dac[5][2]}), (std::vector<int>{63, 32, 0}));
    EXPECT_EQ((std::vector<int>{v.dac[6][0], v.dac[6][1], v.dac[6][2]}), (std::vector<int>{63, 0, 1}));
    EXPECT_EQ((std::vector<int>{v.dac[44][0], v.dac[44][1], v.dac[44][2]}), (std::vector<int>{2, 2, 2}));
    EXPECT_TRUE(video_calls().empty()) << "no BIOS call, no wait for the retrace";
}

} // namespace
