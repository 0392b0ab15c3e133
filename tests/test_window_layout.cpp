// Where the picture goes in its window: aspect, whole multiples, fitting.
#include <gtest/gtest.h>

#include "base/dac_colour.h"
#include "host/window_layout.h"

namespace {

// Only 320 x 200 is stretched, 200 lines to 240. 640 x 400 has the same proportions yet stays at
// 400, so the ratio alone cannot decide it.
TEST(WindowLayout, ModeThirteenIsShownAtFourToThreeAndVesaModesWithSquarePixels) {
    const struct { int w, h, shown_w, shown_h; } cases[] = {
        {320, 200, 320, 240}, {640, 400, 640, 400}, {640, 480, 640, 480}, {1280, 1024, 1280, 1024}};
    for (auto c : cases) {
        int w, h;
        host::shown_size(c.w, c.h, w, h);
        EXPECT_EQ(w, c.shown_w) << c.w << " x " << c.h;
        EXPECT_EQ(h, c.shown_h) << c.w << " x " << c.h;
    }
}

// The cases fill this by position: window and shown size go in, the second row is the rectangle
// expected back.
struct RectCase {
    int window_w, window_h, shown_w, shown_h;
    int x, y, w, h;
};

// 1000 x 800 holds 320 x 240 three times, leaving 40 and 80 pixels, halved to 20 and 40. An odd
// remainder rounds down: 1279 - 640 = 639 gives 319. Scaled down, 320 * 200 / 240 = 266.7 becomes
// 267.
TEST(WindowLayout, TheLargestWholeMultipleThatFitsCentredElseScaledDown) {
    const RectCase cases[] = {
        {960, 720, 320, 240, 0, 0, 960, 720},      // exactly three times
        {1000, 800, 320, 240, 20, 40, 960, 720},   // three times, black around
        {1300, 720, 320, 240, 170, 0, 960, 720},   // wide window: limited by its height
        {640, 480, 640, 480, 0, 0, 640, 480},
        {1279, 1000, 640, 480, 319, 260, 640, 480}, // not yet twice: once, sharp
        {300, 200, 320, 240, 16, 0, 267, 200},     // smaller than the picture: scaled down, aspect kept
        {1280, 100, 1280, 1024, 577, 0, 125, 100},
    };
    for (const auto& c : cases) {
        host::PictureRect r = host::picture_rect(c.window_w, c.window_h, c.shown_w, c.shown_h);
        EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{c.x, c.y, c.w, c.h}))
            << c.window_w << " x " << c.window_h << " for " << c.shown_w << " x " << c.shown_h;
    }
}

TEST(WindowLayout, ADegenerateWindowGivesAnEmptyRectangle) {
    for (auto [w, h] : {std::pair{0, 100}, {100, 0}, {-5, -5}}) {
        host::PictureRect r = host::picture_rect(w, h, 320, 240);
        // The product only asks that one side be zero; x and y are left open.
        EXPECT_EQ(r.w * r.h, 0);
    }
}

// The multiple must fit 90 % of the desktop: 1280 x 1024 leaves 1152 x 921, so 640 x 480 is not
// doubled. A 1280 x 1024 picture takes height 921 and width 921 * 1280 / 1024 = 1151.
TEST(WindowLayout, TheFirstWindowIsAWholeMultipleThatLeavesSomeDesktopFree) {
    const struct { int desk_w, desk_h, shown_w, shown_h, w, h; } cases[] = {
        {1280, 1024, 320, 240, 960, 720},
        {1920, 1080, 320, 240, 1280, 960},
        {1280, 1024, 640, 480, 640, 480},
        {1280, 1024, 1280, 1024, 1151, 921}, // larger than the desktop: scaled into 90 %
        {0, 0, 640, 400, 640, 400},          // no desktop size known: as it is
    };
    for (auto c : cases) {
        int w, h;
        host::initial_window_size(c.desk_w, c.desk_h, c.shown_w, c.shown_h, w, h);
        EXPECT_EQ(w, c.w) << c.desk_w << " x " << c.desk_h << " for " << c.shown_w << " x " << c.shown_h;
        EXPECT_EQ(h, c.h) << c.desk_w << " x " << c.desk_h << " for " << c.shown_w << " x " << c.shown_h;
    }
}

// Shifting left by two would stop at 252 for 63 and give 128 for 32.
TEST(WindowLayout, SixBitComponentsSpanTheWholeEightBitRange) {
    EXPECT_EQ(base::dac_to_8bit(0), 0);
    EXPECT_EQ(base::dac_to_8bit(63), 255);
    EXPECT_EQ(base::dac_to_8bit(32), 130);
    // Strictly rising, so no two DAC levels merge into one.
    for (int v = 1; v < 64; ++v) EXPECT_GT(base::dac_to_8bit(uint8_t(v)), base::dac_to_8bit(uint8_t(v - 1)));
}

} // namespace
