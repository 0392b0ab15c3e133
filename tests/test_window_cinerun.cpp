// Cinerun in a real window, the whole program run in process: the picture
// read back from the desktop is what video memory and the DAC hold, and Esc
// typed in the window ends playback before the header dump.
#include <gtest/gtest.h>

#include "player_fixtures.h"
#include "tools/flic_writer.h"
#include "window_fixture.h"

namespace {

using namespace window_fixture;
namespace pf = player_fixtures;

struct Runaway {};

std::vector<uint8_t> block_animation(int width, int height) {
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 256; ++i) {
        palette[i * 3 + 0] = uint8_t((i * 4) & 0xFC);
        palette[i * 3 + 1] = uint8_t((i * 24) & 0xFC);
        palette[i * 3 + 2] = uint8_t((255 - i) & 0xFC);
    }
    std::vector<uint8_t> first(size_t(width) * height), second(first.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            first[size_t(y) * width + x] = uint8_t((x / 8) * 5 + (y / 8) * 11 + 1);
            second[size_t(y) * width + x] = uint8_t((x / 8) * 3 + (y / 8) * 7 + 2);
        }
    FlicAnimation a(FLC_ID, uint16_t(width), uint16_t(height), 20);
    a.add_picture(first, palette);
    a.add_picture(second, palette);
    return a.finish();
}

using WindowCinerun = WindowTest;

TEST_F(WindowCinerun, ShowsThePictureAndEscInTheWindowEndsPlaybackBeforeTheHeaderDump) {
    std::string path = pf::write_animation(block_animation(600, 450)); // 640 x 480, banked
    auto c = window_pc();
    c.driven_clock = true;
    c.start_tick = 1000;
    c.ticks_per_read = 1;
    c.keys = pc::KeySource::none;
    bool had_window = false, esc_sent = false;
    ::testing::AssertionResult shown = ::testing::AssertionFailure() << "never looked";
    c.on_tick_read = [&](uint64_t n) {
        if (n > 5'000'000) throw Runaway{};
        if (esc_sent || n < 300) return;
        if (!host::window_is_open()) {
            pc::push_key(27, 1); // no window to type in: end it here and skip
            esc_sent = true;
            return;
        }
        had_window = true;
        pc::ScreenView v = pc::screen();
        if (!v.graphics || v.vesa_mode != 0x101) return;
        shown = window_shows_screen(8);
        esc_sent = send_keys("Escape");
    };
    pc::install(c); // with the tests' switches, which host::install would not fit
    host::attach(host::Display::window);
    int code = pf::run_cinerun({path});
    if (!had_window) GTEST_SKIP() << "no window could be opened on this display";
    EXPECT_TRUE(shown);
    EXPECT_TRUE(esc_sent);
    EXPECT_EQ(code, 0);
    std::string out = pf::output_after_banner();
    EXPECT_NE(out.find("FileName = " + path + "\n"), std::string::npos) << out;
    EXPECT_FALSE(host::window_is_open()) << "the text mode came back and the window went";
}

} // namespace
