// Choosing, setting and centring the graphics mode.
#include <gtest/gtest.h>

#include "display/display.h"
#include "graphics_fixture.h"
#include "inspect/pc_inspect.h"
#include "runtime/real_mode.h"

namespace {

using namespace graphics_fixture;

struct ModeCase {
    int32_t width, height;
    // Expected results: the mode number, the size of that screen and the offsets that centre the
    // frame on it.
    int32_t mode, screen_width, screen_height, x_offset, y_offset;
};

class ModeTable : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeTable, ChoosesTheFirstRowThatHoldsTheFrameAndCentresIt) {
    const ModeCase& c = GetParam();
    start(quiet_pc());
    EXPECT_EQ(open_graphics_screen(c.width, c.height), c.mode);
    const GraphicsDisplay::ScreenLayer& s = display.screen;
    EXPECT_EQ(s.mode, c.mode);
    EXPECT_EQ(s.width, c.screen_width);
    EXPECT_EQ(s.height, c.screen_height);
    EXPECT_EQ(s.x_offset, c.x_offset);
    EXPECT_EQ(s.y_offset, c.y_offset);
    EXPECT_EQ(display.driver.mode, c.mode);
    // the adapter really is in that mode
    pc::ScreenView v = pc::screen();
    EXPECT_TRUE(v.graphics);
    EXPECT_EQ(v.width, c.screen_width);
    EXPECT_EQ(v.height, c.screen_height);
    // The adapter reports 0 as its VESA mode when mode 13h was set through the plain VGA call.
    EXPECT_EQ(v.vesa_mode, c.mode == 0x13 ? 0 : c.mode);
    if (c.mode == 0x13) {
        EXPECT_EQ(vbe_calls(), 0) << "mode 13h is the VGA BIOS's alone";
        EXPECT_EQ(calls_of(0x0013), 1);
    } else {
        EXPECT_EQ(calls_of(0x4F02), 1);
        EXPECT_EQ(calls_of(0x0013), 0);
    }
}

// Offsets are half the free space rounded down: 801 x 599 on 1024 x 768 leaves 223 and 169, giving
// 111 and 84. One dimension over a limit is enough to move on: 321 x 1 is too wide for mode 13h,
// and 640 x 401 one line too high for 100h. An empty frame takes the first row and its offsets
// point to the middle of the screen.
INSTANTIATE_TEST_SUITE_P(Sizes, ModeTable,
                         ::testing::Values(ModeCase{320, 200, 0x13, 320, 200, 0, 0},
                                           ModeCase{0, 0, 0x13, 320, 200, 160, 100},
                                           ModeCase{321, 1, 0x100, 640, 400, 159, 199},
                                           ModeCase{640, 400, 0x100, 640, 400, 0, 0},
                                           ModeCase{640, 401, 0x101, 640, 480, 0, 39},
                                           ModeCase{641, 100, 0x103, 800, 600, 79, 250},
                                           ModeCase{801, 599, 0x105, 1024, 768, 111, 84},
                                           ModeCase{1280, 1024, 0x107, 1280, 1024, 0, 0},
                                           ModeCase{1279, 1023, 0x107, 1280, 1024, 0, 0}));

TEST(ModeSetup, FramesAboveTheLargestModeFailWithoutAnyBiosCall) {
    // The first two sizes exceed 1280 x 1024 in one direction only and by a single pixel, so width
    // and height must be tested separately.
    for (auto [w, h] : {std::pair{1281, 10}, {10, 1025}, {65535, 65535}}) {
        start(quiet_pc());
        EXPECT_EQ(open_graphics_screen(w, h), 0) << w << " x " << h;
        EXPECT_TRUE(pc::interrupt_log().empty());
        EXPECT_EQ(display.screen.mode, 0x13) << "the screen layer keeps its start values";
        EXPECT_EQ(display.driver.mode, 0);
    }
}

TEST(ModeSetup, StartValuesOfBothLayers) {
    start(quiet_pc());
    // Opening a VESA mode first moves the fields away from their start values, so the checks below
    // see the work of reset_display().
    open_graphics_screen(640, 480);
    reset_display();
    const GraphicsDisplay::ScreenLayer& s = display.screen;
    EXPECT_EQ(s.mode, 0x13);
    EXPECT_EQ(s.width, 320);
    EXPECT_EQ(s.height, 200);
    EXPECT_EQ(s.x_offset, 0);
    EXPECT_EQ(s.y_offset, 0);
    const GraphicsDisplay::DriverLayer& d = display.driver;
    for (int32_t v : {d.mode, d.columns, d.lines, d.bytes_per_line, d.window_size, d.window_base, d.window_number,
                      d.bank_step, d.current_bank})
        EXPECT_EQ(v, 0);
}

// Mode 13h has no mode information to read, so the driver fills in fixed values. The current bank
// is 0 at once, unlike after a VESA mode, which is why writes in this mode need no window call.
TEST(ModeSetup, DriverFieldsAfterModeThirteen) {
    start(quiet_pc());
    ASSERT_EQ(set_graphics_mode(0x13), 0x13);
    const GraphicsDisplay::DriverLayer& d = display.driver;
    EXPECT_EQ(d.window_base, 0xA0000);
    EXPECT_EQ(d.window_number, 0);
    EXPECT_EQ(d.current_bank, 0);
    EXPECT_EQ(d.bytes_per_line, 320);
    EXPECT_EQ(d.window_size, 65536);
    EXPECT_EQ(d.columns, 320);
    EXPECT_EQ(d.lines, 200);
}

TEST(ModeSetup, DriverFieldsAfterAVesaModeComeFromTheModeInformation) {
    auto c = quiet_pc();
    auto* s = mode_spec(c, 0x101);
    // Values other than the usual ones for a 640-pixel mode, so fields computed from the width or
    // from a fixed granularity would fail.
    s->bytes_per_line = 2048;
    s->granularity_kb = 4;
    start(c);
    ASSERT_EQ(set_graphics_mode(0x101), 0x101);
    const GraphicsDisplay::DriverLayer& d = display.driver;
    EXPECT_EQ(d.mode, 0x101);
    EXPECT_EQ(d.bytes_per_line, 2048);
    EXPECT_EQ(d.window_size, 65536);
    EXPECT_EQ(d.window_base, 0xA0000);
    EXPECT_EQ(d.window_number, 0);
    // Window size divided by granularity, 64 KB / 4 KB: moving on by one bank means moving the
    // window by 16 positions.
    EXPECT_EQ(d.bank_step, 16);
    EXPECT_EQ(d.current_bank, -1) << "the first write must position the window";
    // controller information, mode information, set mode: in that order
    auto calls = video_calls();
    // Both queries come before the set call, so a mode that is not listed or has unusable
    // information can be turned down while the old screen is still up.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].ax(), 0x4F00);
    EXPECT_EQ(calls[1].ax(), 0x4F01);
    EXPECT_EQ(calls[1].cx(), 0x101);
    EXPECT_EQ(calls[2].ax(), 0x4F02);
    EXPECT_EQ(calls[2].bx(), 0x101) << "bits 15 and 14 clear: memory cleared, windowed";
}

TEST(ModeSetup, BufferCallsGoThroughTheExtenderWithTheRequestBlock) {
    start(quiet_pc());
    uint8_t info[256];
    ASSERT_EQ(vbe_get_mode_info(0x103, info), 0);
    const auto& log = pc::interrupt_log();
    // One request shows up as two entries: the protected-mode call to interrupt 21h, and the
    // real-mode interrupt 10h that it causes.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].number, 0x21);
    EXPECT_EQ(log[0].in.ax(), 0x2511);
    // ESI and EDI are offsets into the real-mode block, and 0 places the BIOS's buffer at its
    // start.
    EXPECT_EQ(log[0].in.esi, 0u);
    EXPECT_EQ(log[0].in.edi, 0u);
    EXPECT_EQ(log[0].in.cx(), 0x103);
    // the real-mode call it became: ES:DI at the start of the block
    EXPECT_EQ(log[1].number, 0x10);
    EXPECT_EQ(log[1].in.ax(), 0x4F01);
    EXPECT_EQ(log[1].in.es, real_mode_buffer.segment);
    EXPECT_EQ(log[1].in.ds, real_mode_buffer.segment);
    EXPECT_EQ(log[1].in.edi, 0u);
    EXPECT_EQ(log[1].in.edx, 0u);
    // the copy is what the BIOS wrote into the block
    EXPECT_EQ(std::memcmp(info, reinterpret_cast<const void*>(real_mode_buffer_address()), 256), 0);
    // The horizontal resolution is a little-endian word at offset 12h of the mode information:
    // bytes 20h and 03h give 800, the width of mode 103h.
    EXPECT_EQ(info[0x12] | info[0x13] << 8, 800);
}

// -2 means that the query could not be made at all, as opposed to the 1 a present BIOS gives for a
// mode it lacks. The failed 640 x 480 open must not spoil the 320 x 200 open after it, which takes
// the plain VGA path.
TEST(ModeSetup, VbeQueriesAnswerMinusTwoWithoutAVesaBios) {
    auto c = quiet_pc();
    c.vbe_present = false;
    start(c);
    uint8_t info[256];
    EXPECT_EQ(vbe_get_controller_info(info), -2);
    EXPECT_EQ(vbe_get_mode_info(0x101, info), -2);
    EXPECT_EQ(open_graphics_screen(640, 480), 0);
    EXPECT_EQ(calls_of(0x4F02), 0);
    EXPECT_EQ(open_graphics_screen(320, 200), 0x13) << "mode 13h needs no VESA BIOS";
}

TEST(ModeSetup, AnUnlistedModeFailsAndNoLargerModeIsTried) {
    auto c = quiet_pc();
    // Removed before start(), which installs the configuration, so that the BIOS's mode list is
    // built without 105h.
    std::erase_if(c.vbe_modes, [](const pc::VbeModeSpec& s) { return s.number == 0x105; });
    start(c);
    uint8_t info[256];
    EXPECT_EQ(vbe_get_mode_info(0x105, info), 1) << "the BIOS fails the call for a mode it lacks";
    // The direct query above left its own 4F01h call in the log, which would upset the counts
    // below.
    pc::interrupt_log().clear();
    EXPECT_EQ(open_graphics_screen(1000, 700), 0);
    EXPECT_EQ(calls_of(0x4F01), 0) << "the list answered first";
    EXPECT_EQ(calls_of(0x4F02), 0);
    EXPECT_EQ(display.driver.mode, 0);
    EXPECT_FALSE(pc::screen().graphics) << "the text mode stays";
    // 107h is listed and would hold the frame, but only one mode is tried
    EXPECT_EQ(display.screen.mode, 0x105);
}

// This failure comes late: the list and the mode information were accepted and the set call was
// really made, once. The driver may record the mode only after that call succeeds, so its mode
// field must still be 0.
TEST(ModeSetup, ARefusedSetModeFailsTheOpen) {
    auto c = quiet_pc();
    c.refuse_set_mode = true;
    start(c);
    EXPECT_EQ(open_graphics_screen(640, 480), 0);
    EXPECT_EQ(calls_of(0x4F02), 1);
    EXPECT_EQ(display.driver.mode, 0);
    EXPECT_EQ(display.screen.y_offset, 0) << "the offsets are set all the same";
}

struct WindowChoice {
    const char* name;
    // Window attribute bits as the VESA BIOS reports them: bit 0 present, bit 1 readable, bit 2
    // writeable.
    uint8_t a_attributes, b_attributes;
    int32_t window_number, window_base;
};

class WriteWindow : public ::testing::TestWithParam<WindowChoice> {};

TEST_P(WriteWindow, IsTheWriteableOneAndBWhenBothAre) {
    const WindowChoice& w = GetParam();
    auto c = quiet_pc();
    auto* s = mode_spec(c, 0x101);
    s->win_a_attributes = w.a_attributes;
    s->win_b_attributes = w.b_attributes;
    // Window B gets a segment of its own, so that window_base shows which window was picked and a
    // picture sent to the wrong address does not reach video memory.
    s->win_b_segment = 0xB000;
    start(c);
    ASSERT_EQ(set_graphics_mode(0x101), 0x101);
    EXPECT_EQ(display.driver.window_number, w.window_number);
    EXPECT_EQ(display.driver.window_base, w.window_base);
    // and a whole picture really goes through it, into video memory
    auto picture = ramp(640 * 480, 11);
    put_frame(picture.data(), 640, 480);
    EXPECT_TRUE(video_memory(0, 640 * 480) == picture);
    auto calls = window_calls();
    // 307,200 bytes take 4 full banks and part of a fifth, one call for each.
    EXPECT_EQ(calls.size(), 5u);
    for (const auto& call : calls) EXPECT_EQ(call.window, w.window_number);
}

// A window counts only if it is both present and writeable. 05h has bits 0 and 2 set and
// qualifies, 03h lacks the write bit, and 04h claims to be writeable but lacks the presence bit,
// so the driver stays with A.
INSTANTIATE_TEST_SUITE_P(Attributes, WriteWindow,
                         ::testing::Values(WindowChoice{"AOnly", 0x07, 0x00, 0, 0xA0000},
                                           WindowChoice{"BothWriteable", 0x07, 0x07, 1, 0xB0000},
                                           WindowChoice{"AReadsBWrites", 0x03, 0x05, 1, 0xB0000},
                                           WindowChoice{"BReadOnly", 0x07, 0x03, 0, 0xA0000},
                                           WindowChoice{"BWriteableButAbsent", 0x07, 0x04, 0, 0xA0000}),
                         [](const auto& info) { return info.param.name; });

// Values a BIOS might report that would break the bank arithmetic or the window address; each is
// patched into mode 101h.
struct UnsafeInfo {
    const char* name;
    uint16_t granularity_kb, win_size_kb;
    uint8_t a_attributes;
    uint16_t a_segment;
};

class UnsafeModeInformation : public ::testing::TestWithParam<UnsafeInfo> {};

TEST_P(UnsafeModeInformation, FailsTheOpenBeforeTheModeIsSet) {
    const UnsafeInfo& u = GetParam();
    auto c = quiet_pc();
    auto* s = mode_spec(c, 0x101);
    s->granularity_kb = u.granularity_kb;
    s->win_size_kb = u.win_size_kb;
    s->win_a_attributes = u.a_attributes;
    s->win_a_segment = u.a_segment;
    start(c);
    EXPECT_EQ(open_graphics_screen(640, 480), 0);
    EXPECT_EQ(calls_of(0x4F02), 0);
    EXPECT_EQ(display.driver.mode, 0);
    EXPECT_FALSE(pc::screen().graphics);
    // and nothing can be written through the window that was never there
    auto pixels = ramp(16);
    // The caller may go on to write after a failed open. With no mode recorded in the driver, this
    // run must end without a window call.
    put_run(0, 16, 0, pixels.data());
    EXPECT_EQ(calls_of(0x4F05), 0);
}

// Granularity is the divisor of the bank step, so 0 cannot be used, and 64 KB is not a multiple of
// 24 KB, so no whole step would reach the next bank. A window at segment F800h starts at F8000h
// and with 64 KB would end at 108000h, above the first megabyte at 100000h. 03h marks window A as
// present and readable but not writeable.
INSTANTIATE_TEST_SUITE_P(Cases, UnsafeModeInformation,
                         ::testing::Values(UnsafeInfo{"GranularityZero", 0, 64, 0x07, 0xA000},
                                           UnsafeInfo{"WindowSizeZero", 64, 0, 0x07, 0xA000},
                                           UnsafeInfo{"NoWriteableWindow", 64, 64, 0x03, 0xA000},
                                           UnsafeInfo{"SizeNotAWholeNumberOfSteps", 24, 64, 0x07, 0xA000},
                                           UnsafeInfo{"WindowPastTheFirstMegabyte", 64, 64, 0x07, 0xF800}),
                         [](const auto& info) { return info.param.name; });

TEST(ModeSetup, WithoutTheRealModeBlockNoBufferCallIsMade) {
    // Installs the machine by hand instead of through the fixture's start(), and then resets the
    // real-mode state so that no block is available to the buffer calls.
    pc::install(quiet_pc());
    reset_real_mode();
    reset_display();
    // The first 1024 bytes of memory hold 256 interrupt vectors of 4 bytes. A block address left
    // at zero would make a query write its buffer over them, so the call must give up before it
    // touches the block, with the same -2 as when there is no VESA BIOS.
    std::vector<uint8_t> vectors(pc::low_memory(), pc::low_memory() + 1024);
    uint8_t info[256];
    EXPECT_EQ(vbe_get_controller_info(info), -2);
    EXPECT_TRUE(pc::interrupt_log().empty());
    EXPECT_EQ(std::vector<uint8_t>(pc::low_memory(), pc::low_memory() + 1024), vectors)
        << "the interrupt vectors at 0000:0000 stay as they were";
}

} // namespace
