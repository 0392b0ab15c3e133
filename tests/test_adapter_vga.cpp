// The VGA side of the adapter: BIOS modes, the mode 13h window, the DAC.
#include <gtest/gtest.h>

#include "graphics_fixture.h"
#include "pc/adapter.h"
#include "inspect/pc_inspect.h"

namespace {

using namespace graphics_fixture;

// Drives the emulated video adapter as a DOS program would, through interrupt 10h, the DAC and
// status ports and the window in low memory, then compares the result with what pc::screen()
// reports. Each test installs its own machine first, because the mode calls, the ports and the
// memory all act on whichever machine is installed. Where memory or the DAC changes after a view
// was taken, the tests take a new view before they look again.
void set_mode(uint8_t mode) {
    pc::Regs r;
    r.set_ah(0x00);
    r.set_al(mode);
    pc::int86(0x10, r);
}

// The answer comes back in the registers of the request: AL holds the mode and AH, which carried
// the function number, the count of text columns.
pc::Regs current_mode() {
    pc::Regs r;
    r.set_ah(0x0F);
    pc::int86(0x10, r);
    return r;
}

TEST(VgaModes, TheBiosDataAreaAndAH0FKnowTheCurrentMode) {
    pc::install(quiet_pc());
    EXPECT_EQ(current_mode().al(), 3);
    EXPECT_EQ(current_mode().ah(), 80);
    set_mode(0x13);
    // Byte 449h is where the BIOS data area keeps the mode, so this checks the copy that programs
    // read without an interrupt.
    EXPECT_EQ(pc::low_memory()[0x449], 0x13);
    EXPECT_EQ(current_mode().al(), 0x13);
    EXPECT_EQ(current_mode().ah(), 40);
    set_mode(0x12); // a mode this adapter lacks changes nothing
    EXPECT_EQ(current_mode().al(), 0x13);
    EXPECT_TRUE(pc::screen().graphics);
    set_mode(0x03);
    EXPECT_EQ(current_mode().al(), 3);
    EXPECT_FALSE(pc::screen().graphics);
}

TEST(VgaModes, ModeThirteenShowsTheFirst64000BytesOfVideoMemoryAtA000) {
    pc::install(quiet_pc());
    set_mode(0x13);
    pc::ScreenView v = pc::screen();
    ASSERT_TRUE(v.graphics);
    EXPECT_EQ(v.vesa_mode, 0);
    EXPECT_EQ(v.width, 320);
    EXPECT_EQ(v.height, 200);
    EXPECT_EQ(v.bytes_per_line, 320);
    uint8_t* window = pc::low_memory() + 0xA0000;
    window[0] = 1;
    // The last pixel: 199 * 320 + 319 = 63999, the end of the 64000 bytes shown.
    window[199 * 320 + 319] = 2;
    v = pc::screen();
    EXPECT_EQ(v.video_memory[0], 1);
    EXPECT_EQ(v.video_memory[63999], 2);
    set_mode(0x13);
    EXPECT_EQ(pc::screen().video_memory[0], 0) << "setting the mode clears the screen";
}

TEST(VgaModes, AGraphicsModeLoadsTheDefaultColours) {
    pc::install(quiet_pc());
    pc::outp(0x3C8, 0);
    // 768 is 256 entries of three components. Spoiling them all first proves that the colours
    // below come from the mode set and not from the install.
    for (int i = 0; i < 768; ++i) pc::outp(0x3C9, 5);
    set_mode(0x13);
    pc::ScreenView v = pc::screen();
    auto rgb = [&](int i) { return std::vector<int>{v.dac[i][0], v.dac[i][1], v.dac[i][2]}; };
    EXPECT_EQ(rgb(0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(rgb(1), (std::vector<int>{0, 0, 42}));
    EXPECT_EQ(rgb(15), (std::vector<int>{63, 63, 63}));
    EXPECT_EQ(rgb(31), (std::vector<int>{63, 63, 63})) << "the end of the grey ramp";
    EXPECT_EQ(rgb(32), (std::vector<int>{0, 0, 63})) << "the hue wheel starts at blue";
    EXPECT_EQ(rgb(40), (std::vector<int>{63, 0, 0}));
    EXPECT_EQ(rgb(255), (std::vector<int>{0, 0, 0}));
}

TEST(Dac, TheWriteIndexStepsAfterEveryThirdComponentAndWrapsAfter255) {
    pc::install(quiet_pc());
    pc::outp(0x3C8, 254);
    // Eleven components from entry 254 fill 254, 255 and, after the wrap, 0; the last two leave
    // entry 1 without its third.
    const uint8_t components[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (uint8_t c : components) pc::outp(0x3C9, c);
    pc::ScreenView v = pc::screen();
    EXPECT_EQ((std::vector<int>{v.dac[254][0], v.dac[254][1], v.dac[254][2]}), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ((std::vector<int>{v.dac[255][0], v.dac[255][1], v.dac[255][2]}), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ((std::vector<int>{v.dac[0][0], v.dac[0][1], v.dac[0][2]}), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ((std::vector<int>{v.dac[1][0], v.dac[1][1]}), (std::vector<int>{10, 11}));
    EXPECT_EQ(pc::inp(0x3C8), 1);
    // a new index starts a new entry, whatever was half written
    pc::outp(0x3C8, 1);
    pc::outp(0x3C9, 40);
    v = pc::screen();
    EXPECT_EQ(v.dac[1][0], 40);
    // The 11 from the broken-off entry is still there, so a component is stored as it arrives, not
    // when its entry is complete.
    EXPECT_EQ(v.dac[1][1], 11);
}

TEST(Dac, KeepsSixBitsAndReadsBackThroughTheReadIndex) {
    pc::install(quiet_pc());
    pc::outp(0x3C8, 9);
    // The upper two bits are dropped, not clamped: FFh becomes 63, 40h becomes 0 and 3Fh stays 63.
    for (uint8_t c : {0xFF, 0x40, 0x3F}) pc::outp(0x3C9, c);
    pc::outp(0x3C7, 9);
    EXPECT_EQ(pc::inp(0x3C9), 63);
    EXPECT_EQ(pc::inp(0x3C9), 0);
    EXPECT_EQ(pc::inp(0x3C9), 63);
}

TEST(VgaPorts, TheRetraceBitComesAndGoes) {
    pc::install(quiet_pc());
    bool seen_on = false, seen_off = false;
    // The conditional picks which flag to set, so four reads must show bit 3 both set and clear.
    for (int i = 0; i < 4; ++i) (pc::inp(0x3DA) & 0x08 ? seen_on : seen_off) = true;
    EXPECT_TRUE(seen_on && seen_off) << "a wait for the vertical retrace, either way, ends";
}

TEST(VgaModes, AMachineThatStartsInModeThirteenHasItsWindowInPlace) {
    auto c = quiet_pc();
    c.start_video_mode = 0x13;
    // No mode is set afterwards, so the install itself must place the window.
    pc::install(c);
    pc::low_memory()[0xA0005] = 9;
    EXPECT_EQ(pc::screen().video_memory[5], 9);
    EXPECT_TRUE(pc::adapter_window(0).placed);
}

} // namespace
