// What a new user sees first: the 320 x 200 sample, decoded as the player
// shows it.  The balls bounce over the plasma with nothing drawn under them
// and round edges, at every size the play script offers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corpus_fixture.h"
#include "support/test_support.h"
#include "tools/sample_animation.h"

namespace {

// Entries from 128 on are the balls' shades (the plasma cycles 0 to 127).
bool is_ball(uint8_t index) { return index >= 128; }

struct Size {
    int w, h;
};

class SamplePicture : public ::testing::TestWithParam<Size> {};

TEST_P(SamplePicture, NoBlackAnywhereAndNoLonePixelsOnTheBallEdges) {
    const int w = GetParam().w, h = GetParam().h;
    std::string path = testing_support::write_file("sample.flc", make_sample_animation(w, h));
    corpus_fixture::Pass pass = corpus_fixture::play_file(path, false, true);
    ASSERT_EQ(pass.load_code, 0) << pass.output;
    ASSERT_EQ(pass.shown.size(), 65u);
    for (size_t f = 0; f < pass.shown.size(); ++f) {
        const auto& px = pass.shown[f].indices;
        const auto& dac = pass.shown[f].dac;
        auto at = [&](int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; };
        int black = 0, lone = 0, first_black_row = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t i = at(x, y);
                if (dac[3 * i] + dac[3 * i + 1] + dac[3 * i + 2] == 0) {
                    if (first_black_row < 0) first_black_row = y;
                    ++black;
                }
                if (!is_ball(i)) continue;
                // a pixel of a ball's outline touches at least two others of
                // a ball; one alone sticks out of the circle
                int next = 0;
                if (x > 0 && is_ball(at(x - 1, y))) ++next;
                if (x + 1 < w && is_ball(at(x + 1, y))) ++next;
                if (y > 0 && is_ball(at(x, y - 1))) ++next;
                if (y + 1 < h && is_ball(at(x, y + 1))) ++next;
                if (next < 2) ++lone;
            }
        EXPECT_EQ(black, 0) << "picture " << f + 1 << ": black pixels, the first on row " << first_black_row;
        EXPECT_EQ(lone, 0) << "picture " << f + 1 << ": ball pixels that stick out of the circle";
        if (black || lone) break;
    }
}

INSTANTIATE_TEST_SUITE_P(PlayScriptSizes, SamplePicture, ::testing::Values(Size{320, 200}, Size{640, 480}),
                         [](const auto& info) { return std::to_string(info.param.w) + "x" + std::to_string(info.param.h); });

} // namespace
