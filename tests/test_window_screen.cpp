// The graphics screen in a real window: opened and closed with the mode,
// showing video memory through the DAC, redrawn on change, its keys and its
// close going to the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "display/display.h"
#include "pc/desktop_hints.h"
#include "graphics_fixture.h"
#include "window_fixture.h"

namespace {

using namespace window_fixture;
namespace gf = graphics_fixture;

using testing_support::set_bios_mode;

// A picture of 8 x 8 blocks, each of one colour, and a palette in which
// every entry differs from its neighbours.
void paint_blocks(int width, int height) {
    // The mask clears the two low bits of each component, leaving steps of 4, which suits the six
    // bits a VGA DAC holds. Entry 1 becomes 4, 252, 40 and entry 2 becomes 8, 252, 80, so
    // neighbours stay apart.
    for (int i = 0; i < 256; ++i) set_palette_entry(i, (i * 4) & 0xFC, (255 - i) & 0xFC, (i * 40) & 0xFC);
    std::vector<uint8_t> picture(size_t(width) * height);
    // Blocks side by side differ by 7 and blocks above each other by 13, modulo 256: at 320 x 200
    // the last block is 39 * 7 + 24 * 13 = 585, stored as 73. A picture drawn one block off
    // therefore shows as mismatches.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture[size_t(y) * width + x] = uint8_t((x / 8) * 7 + (y / 8) * 13);
    put_frame(picture.data(), width, height);
}

using WindowScreen = WindowTest;

TEST_F(WindowScreen, OpensWithAGraphicsModeAndClosesWithTheTextMode) {
    start_in_window();
    set_bios_mode(0x13);
    SKIP_WITHOUT_WINDOW();
    // Taken while the window is open, because the same id is looked up again after the text mode
    // has closed it.
    uint64_t id = host::window_native_id();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(key_producers(), 1) << "an open window can still deliver keys";
    int status = -1;
    run_command("xwininfo -id " + hex_id(id) + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0) << "the X server knows the window";

    set_bios_mode(0x03);
    EXPECT_FALSE(host::window_is_open());
    EXPECT_EQ(key_producers(), 0);
    run_command("xwininfo -id " + hex_id(id) + " >/dev/null 2>&1", &status);
    EXPECT_NE(status, 0) << "the window is gone from the desktop";
}

// A file's name that would retitle or recolour what shows it, and one that
// is no UTF-8, are shown escaped in the title; printable UTF-8 as it is.
TEST_F(WindowScreen, TheTitleShowsTheFilesNameEscaped) {
    start_in_window();
    pc::set_window_title("Cinerun - \x1b]2;owned\x07\xc3\xa9t\xe9.flc");
    set_bios_mode(0x13);
    SKIP_WITHOUT_WINDOW();
    const std::string title = window_property(host::window_native_id(), "_NET_WM_NAME");
    EXPECT_EQ(title.find('\x1b'), std::string::npos) << title;
    EXPECT_EQ(title.find('\x07'), std::string::npos) << title;
    // xprop doubles the backslashes it shows
    EXPECT_NE(title.find("Cinerun - \\\\e]2;owned\\\\a\xc3\xa9t\\\\xE9.flc"), std::string::npos) << title;
}

// The title names the picture that is out: it is set when the picture is
// presented, not on a pace of its own.
TEST_F(WindowScreen, TheTitleChangesWithThePictureItNames) {
    start_in_window();
    pc::set_window_title("T");
    set_bios_mode(0x13);
    SKIP_WITHOUT_WINDOW();
    const uint64_t id = host::window_native_id();
    std::vector<uint8_t> picture(320 * 200);
    for (int number = 1; number <= 4; ++number) {
        std::fill(picture.begin(), picture.end(), uint8_t(number));
        put_frame(picture.data(), 320, 200);
        pc::set_picture_number(number, 4);
        for (pc::Backend* b : pc::attached_backends())
            if (b->presents()) b->present();
        EXPECT_EQ(window_property(id, "_NET_WM_NAME"), "\"T - " + std::to_string(number) + "/4\"");
    }
}

struct ShownMode {
    const char* name;
    // `mode` is the number open_graphics_screen must return for this size.
    int32_t width, height, mode;
};

class WindowPicture : public WindowTest, public ::testing::WithParamInterface<ShownMode> {};

TEST_P(WindowPicture, ShowsVideoMemoryThroughTheDacAndFollowsItsChanges) {
    const ShownMode& m = GetParam();
    start_in_window();
    ASSERT_EQ(open_graphics_screen(m.width, m.height), m.mode);
    SKIP_WITHOUT_WINDOW();
    paint_blocks(m.width, m.height);
    // Samples the centre of each 8 x 8 block, which is why the painted blocks have that size: 40 x
    // 25 = 1000 samples at 320 x 200.
    EXPECT_TRUE(window_shows_screen(8));

    // a new colour for one entry, and a new block of pixels: both show
    set_palette_entry(0, 252, 252, 252);
    std::vector<uint8_t> patch(64 * 8, 200);
    // The patch lies on the 8 pixel grid, so its eight blocks are each sampled at their centre.
    // They held 212 to 254 and 5 before, never 200, so a patch that was not drawn is noticed.
    for (int y = 0; y < 8; ++y) put_run(64, 64, 96 + y, patch.data());
    EXPECT_TRUE(window_shows_screen(8));
    // the comparison goes through the DAC: the top left block, entry 0, is white now
    Capture c = capture_window(host::window_native_id());
    // Capture::at does not check its range, and a failed capture is empty, so the test has to stop
    // here.
    ASSERT_GT(c.width, 0);
    int sw, sh;
    host::shown_size(m.width, m.height, sw, sh);
    host::PictureRect r = host::picture_rect(c.width, c.height, sw, sh);
    // Pixel 4,4 is the centre of the top left block, scaled into the window. The expected colour
    // is a literal: window_shows_screen works out its own from the DAC, so this pins the
    // conversion from 252 to full white.
    EXPECT_EQ(c.at(r.x + r.w * 4 / m.width, r.y + r.h * 4 / m.height), 0xFFFFFFu);
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowPicture,
                         ::testing::Values(ShownMode{"Vga320x200", 320, 200, 0x13},
                                           ShownMode{"Vesa640x480", 640, 480, 0x101}),
                         [](const auto& info) { return info.param.name; });

TEST_F(WindowScreen, IsScaledWithItsAspectKeptWhenResized) {
    start_in_window();
    ASSERT_EQ(open_graphics_screen(320, 200), 0x13);
    SKIP_WITHOUT_WINDOW();
    paint_blocks(320, 200);
    ASSERT_TRUE(window_shows_screen(8));
    Capture before = capture_window(host::window_native_id());
    // Cross-multiplied, so that no division rounds a wrong ratio into a right one.
    EXPECT_EQ(before.width * 3, before.height * 4) << "320 x 200 opens at 4:3";
    int status = -1;
    run_command("xdotool windowsize --sync " + hex_id(host::window_native_id()) + " 700 400 2>&1", &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(window_shows_screen(8));
    Capture after = capture_window(host::window_native_id());
    ASSERT_EQ(after.width, 700);
    ASSERT_EQ(after.height, 400);
    // 320 x 240 fits once: centred, black around it
    EXPECT_EQ(after.at(5, 200), 0u);
    // Column 694 mirrors column 5 in a window 700 wide (699 - 5), so there is a black bar on both
    // sides. Where the picture itself lies was checked by window_shows_screen.
    EXPECT_EQ(after.at(694, 200), 0u);
}

TEST_F(WindowScreen, DrawsOnlyWhenThePictureOrTheColoursChange) {
    start_in_window();
    ASSERT_EQ(open_graphics_screen(320, 200), 0x13);
    SKIP_WITHOUT_WINDOW();
    paint_blocks(320, 200);
    ASSERT_TRUE(wait_for_new_picture());
    // the desktop may still expose the new window: wait until it is quiet
    uint64_t frames = host::window_frames_shown();
    // `quiet` counts the rounds in a row without a new frame, and a new frame sets it back to 0.
    // Ten quiet rounds, about 0.2 seconds, end the wait; 200 rounds bound it on a desktop that
    // never settles.
    for (int quiet = 0, round = 0; quiet < 10 && round < 200; ++round) {
        let_the_back_end_run(1);
        quiet = host::window_frames_shown() == frames ? quiet + 1 : 0;
        frames = host::window_frames_shown();
    }
    let_the_back_end_run(10);
    EXPECT_EQ(host::window_frames_shown(), frames) << "nothing changed, nothing drawn";
    // Mode 0x13 has one byte per pixel from 0xA0000, so this is pixel 5 of the top row, changed
    // behind the drawing helpers' back.
    pc::low_memory()[0xA0000 + 5] ^= 0xFF;
    EXPECT_TRUE(wait_for_new_picture()) << "one pixel changed";
    // The entry has to be one on show, as an unused one draws nothing: block 11 of the top row
    // holds 11 * 7 = 77.
    set_palette_entry(77, 1, 2, 3);
    EXPECT_TRUE(wait_for_new_picture()) << "one colour changed";
}

// A colour cycle changes a few entries and no pixel: the rows that hold a
// changed entry are put through the DAC again, the others stay as drawn, and
// an entry no pixel uses draws nothing.
TEST_F(WindowScreen, AColourChangeRedrawsTheRowsThatHoldItAndNoOthers) {
    start_in_window();
    ASSERT_EQ(open_graphics_screen(320, 200), 0x13);
    SKIP_WITHOUT_WINDOW();
    for (int i = 0; i < 256; ++i) set_palette_entry(i, (i * 4) & 0xFC, (255 - i) & 0xFC, (i * 40) & 0xFC);
    // the top half entry 1, the bottom half 2, a band of 3 in rows 48 to 63
    std::vector<uint8_t> picture(320 * 200, 1);
    // Row 100 is not on the 8 pixel grid, but the blocks of rows 96 to 103 are sampled at row 100,
    // so they count as entry 2.
    std::fill(picture.begin() + 320 * 100, picture.end(), 2);
    std::fill(picture.begin() + 320 * 48, picture.begin() + 320 * 64, 3);
    put_frame(picture.data(), 320, 200);
    ASSERT_TRUE(window_shows_screen(8));
    uint64_t frames = host::window_frames_shown();
    // The frame count is compared exactly below, so late redraws of the new window must be over
    // first.
    for (int quiet = 0, round = 0; quiet < 10 && round < 200; ++round) {
        let_the_back_end_run(1);
        quiet = host::window_frames_shown() == frames ? quiet + 1 : 0;
        frames = host::window_frames_shown();
    }
    set_palette_entry(9, 252, 252, 252);
    let_the_back_end_run(10);
    EXPECT_EQ(host::window_frames_shown(), frames) << "no pixel shows entry 9";
    set_palette_entry(3, 252, 0, 0);
    EXPECT_TRUE(window_shows_screen(8)) << "the band alone changed colour";
    // Both entries change with no round of the back end between them, so one update may have to
    // cover rows of either colour.
    set_palette_entry(2, 0, 252, 0);
    set_palette_entry(1, 0, 0, 252);
    EXPECT_TRUE(window_shows_screen(8)) << "both halves changed colour";
}

// Mode 13h's rows are drawn 3.6 window rows tall: a band that changes is
// drawn again on every window row that shows it, the rows at its edges
// included, and on no others.  Each screen row has a colour of its own, so
// a window row left as it was shows a row the screen no longer holds.
TEST_F(WindowScreen, ABandThatChangesIsRedrawnOnEveryWindowRowThatShowsIt) {
    start_in_window();
    ASSERT_EQ(open_graphics_screen(320, 200), 0x13);
    SKIP_WITHOUT_WINDOW();
    for (int i = 0; i < 256; ++i) set_palette_entry(i, (i & 63) << 2, (i >> 6) << 6, 0);
    std::vector<uint8_t> picture(320 * 200);
    for (int y = 0; y < 200; ++y) std::fill_n(picture.begin() + 320 * y, 320, uint8_t(y));
    put_frame(picture.data(), 320, 200);
    ASSERT_TRUE(window_shows_screen(8));
    for (auto [from, to] : {std::pair{37, 81}, std::pair{120, 121}, std::pair{0, 3}, std::pair{190, 200}}) {
        for (int y = from; y < to; ++y) std::fill_n(picture.begin() + 320 * y, 320, uint8_t(255 - y));
        put_frame(picture.data(), 320, 200);
        ASSERT_TRUE(wait_for_new_picture());
        const Capture c = capture_window(host::window_native_id());
        ASSERT_GT(c.width, 0);
        const host::PictureRect r = host::picture_rect(c.width, c.height, 320, 240);
        const pc::ScreenView v = pc::screen();
        for (int j = 0; j < r.h; ++j) {
            // the screen's row under the window row's centre, or one beside it
            const int y = int((j + 0.5) * 200 / r.h);
            const uint32_t got = c.at(r.x + r.w / 2, r.y + j);
            bool found = false;
            for (int near = std::max(0, y - 1); near <= std::min(199, y + 1); ++near)
                found = found || got == dac_rgb(v, picture[size_t(near) * 320]);
            EXPECT_TRUE(found) << "window row " << j << " (screen row " << y << ") after rows " << from << "-" << to;
        }
    }
    // a few pixels of a few rows: the window shows every pixel of the screen
    for (int y = 50; y < 61; ++y)
        for (int x = 101; x < 118; ++x) picture[size_t(y) * 320 + size_t(x)] = uint8_t(x + y);
    picture[199 * 320 + 319] = 7;
    put_frame(picture.data(), 320, 200);
    ASSERT_TRUE(wait_for_new_picture());
    std::string first;
    EXPECT_EQ(compare_with_screen(capture_window(host::window_native_id()), pc::screen(), 1, &first), 0) << first;
}

TEST_F(WindowScreen, KeysGoIntoTheBiosKeyboardBufferAsThePcKeyboardGivesThem) {
    start_in_window();
    set_bios_mode(0x13);
    SKIP_WITHOUT_WINDOW();
    let_the_back_end_run(2);
    ASSERT_TRUE(send_keys("Escape 0 1 9 Right Up F1 a A Return"));
    // Each word has the scan code in its high byte and the character in its low byte. Keys without
    // a character, such as Right (0x4D00), have 0 there; a and A share scan code 0x1E and differ
    // in 0x61 and 0x41.
    const std::vector<uint16_t> expected = {0x011B, 0x0B30, 0x0231, 0x0A39, 0x4D00, 0x4800,
                                            0x3B00, 0x1E61, 0x1E41, 0x1C0D};
    std::vector<uint16_t> got;
    for (int i = 0; i < 250 && got.size() < expected.size(); ++i) {
        let_the_back_end_run(1);
        while (uint16_t k = pc::take_key()) got.push_back(k);
    }
    EXPECT_EQ(got, expected);
}

TEST_F(WindowScreen, TheWindowsOwnKeysNeverReachTheBiosKeyboardBuffer) {
    start_in_window();
    set_bios_mode(0x13);
    SKIP_WITHOUT_WINDOW();
    let_the_back_end_run(2);
    // zoom and fullscreen twice each (back as they were), pause and resume, a
    // step; around them keys the program knows
    ASSERT_TRUE(send_keys("1 z z f f F11 F11 alt+Return alt+Return space period space Z Z 2"));
    std::vector<uint16_t> got;
    // Stops at two keys, the number expected. The 2 is sent last, so a window key that leaked
    // through would normally sit before it and spoil the comparison.
    for (int i = 0; i < 100 && got.size() < 2; ++i) {
        let_the_back_end_run(1);
        while (uint16_t k = pc::take_key()) got.push_back(k);
    }
    // A few more rounds let a late stray key arrive, which the loop above would have missed.
    let_the_back_end_run(5);
    while (uint16_t k = pc::take_key()) got.push_back(k);
    EXPECT_EQ(got, (std::vector<uint16_t>{0x0231, 0x0332}));
}

struct FullscreenKey {
    const char* name;
    // Sent twice by the test, so the keys must undo their own effect.
    const char* keys;
};

class WindowFullscreen : public WindowTest, public ::testing::WithParamInterface<FullscreenKey> {};

TEST_P(WindowFullscreen, TogglesBetweenTheScreensSizeAndTheWindowsOwn) {
    if (!server) GTEST_SKIP() << "a window manager of the test's own needs an X server of its own";
    // Started before the window opens, so that it manages it from the start. As a local it ends
    // with the test body, before TearDown stops the X server it is connected to.
    WindowManager manager;
    if (!manager.running()) GTEST_SKIP() << "openbox is needed to switch fullscreen (scripts/setup.sh test)";
    start_in_window();
    ASSERT_EQ(open_graphics_screen(320, 200), 0x13);
    SKIP_WITHOUT_WINDOW();
    paint_blocks(320, 200);
    ASSERT_TRUE(window_shows_screen(8));
    const uint64_t id = host::window_native_id();
    int w0 = 0, h0 = 0;
    ASSERT_TRUE(window_size(id, w0, h0));
    // The window must start narrower than the 1280 x 1024 screen, or going fullscreen could not be
    // told from doing nothing.
    ASSERT_LT(w0, 1280);

    // Polls for up to 100 rounds, at least 2 seconds, since the window manager resizes in its own
    // time; a failure reports the last size read.
    auto size_becomes = [&](int want_w, int want_h) {
        int w = 0, h = 0;
        for (int i = 0; i < 100; ++i) {
            let_the_back_end_run(1);
            if (window_size(id, w, h) && w == want_w && h == want_h) return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << w << " x " << h << ", want " << want_w << " x " << want_h;
    };
    ASSERT_TRUE(send_keys(GetParam().keys));
    EXPECT_TRUE(size_becomes(1280, 1024));
    // scaled to fit with its aspect, black above and below
    std::string first;
    int mismatches = -1;
    for (int i = 0; i < 30 && mismatches != 0; ++i) {
        let_the_back_end_run(1);
        Capture c = capture_window(id);
        // A capture from before the resize is passed over, leaving `mismatches` as it was.
        if (c.width != 1280) continue;
        // At 4:3, 1280 columns need 960 rows, which leaves (1024 - 960) / 2 = 32 above and below.
        // Screen pixel 4,4 is thus looked for at 18,53: 4.5 * 4 and 32 + 4.5 * 4.8, rounded down.
        mismatches = compare_part(c, pc::screen(), {0, 0, 320, 200}, {0, 32, 1280, 960}, 8, &first);
        // The bars, rows 0 to 31 and 992 to 1023, are checked only in a capture whose picture
        // matches, not in one taken halfway through the change.
        if (mismatches == 0) {
            EXPECT_EQ(c.at(640, 10), 0u);
            EXPECT_EQ(c.at(640, 1013), 0u);
        }
    }
    EXPECT_EQ(mismatches, 0) << first;

    ASSERT_TRUE(send_keys(GetParam().keys));
    EXPECT_TRUE(size_becomes(w0, h0));
    EXPECT_EQ(pc::take_key(), 0) << "the program saw none of it";
}

INSTANTIATE_TEST_SUITE_P(Keys, WindowFullscreen,
                         ::testing::Values(FullscreenKey{"F11", "F11"}, FullscreenKey{"AltEnter", "alt+Return"},
                                           FullscreenKey{"F", "f"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(WindowScreen, ClosingTheWindowIsEsc) {
#ifndef WINDOW_FIXTURE_HAS_XLIB
    GTEST_SKIP() << "the X11 headers are needed to send the close request";
#endif
    start_in_window();
    set_bios_mode(0x13);
    SKIP_WITHOUT_WINDOW();
    let_the_back_end_run(2);
    ASSERT_TRUE(send_close_request(host::window_native_id()));
    uint16_t key = 0;
    for (int i = 0; i < 250 && !key; ++i) {
        let_the_back_end_run(1);
        key = pc::take_key();
    }
    // The same word the Escape key gives, so a program needs no special case for a closed window.
    EXPECT_EQ(key, 0x011B);
    EXPECT_FALSE(host::window_is_open()) << "the user closed it";
    EXPECT_EQ(key_producers(), 0);
    // the next graphics mode opens a window again
    set_bios_mode(0x13);
    // The same mode number is set again with no text mode between, so it is the mode set itself
    // that reopens the window.
    EXPECT_TRUE(host::window_is_open());
}

} // namespace
