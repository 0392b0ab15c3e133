// Cinerun's graphics screen as the whole program uses it, run in process.
#include <gtest/gtest.h>

#include <functional>

#include "graphics_fixture.h"
#include "player_fixtures.h"

namespace {

namespace gf = graphics_fixture;
namespace pf = player_fixtures;

// The mask 0xFC clears the two low bits that the six-bit DAC drops, so the shift by two in the
// test loses nothing. Products above 255 wrap: for i = 13 the third component is 260, stored as 4.
std::vector<uint8_t> palette_of_steps() {
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 256; ++i) {
        palette[i * 3 + 0] = uint8_t((i * 4) & 0xFC);
        palette[i * 3 + 1] = uint8_t((255 - i) & 0xFC);
        palette[i * 3 + 2] = uint8_t((i * 20) & 0xFC);
    }
    return palette;
}

// Squares of 8 x 8 pixels share a value that grows by 7 to the right and by 13 downwards, modulo
// 256. A picture shifted by whole squares or with swapped axes therefore does not compare equal.
std::vector<uint8_t> blocks(int width, int height) {
    std::vector<uint8_t> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = uint8_t((x / 8) * 7 + (y / 8) * 13 + 1);
    return pixels;
}

struct Refusal {
    const char* name;
    std::function<void(pc::TestConfig&)> change;
};

class RefusedScreen : public ::testing::TestWithParam<Refusal> {};

// The same refusal is run from memory and with -d. The message has to be the last output, and the
// screen must not be left in a graphics mode.
TEST_P(RefusedScreen, EndsWithTheMessageAndExitTenWithoutTheHeaderDump) {
    FlicWriter w(FLC_ID, 640, 480, 70);
    w.frame({{BLACK, {}}});
    std::string path = pf::write_animation(w.finish(true));
    for (bool disk : {false, true}) {
        auto c = pf::driven_pc();
        GetParam().change(c);
        pc::install(c);
        int code = disk ? pf::run_cinerun({path, "-d"}) : pf::run_cinerun({path});
        std::string out = pf::output_after_banner();
        EXPECT_EQ(code, 10);
        const std::string message = "Unable to open graphics screen (640 x 480)\n";
        ASSERT_GE(out.size(), message.size());
        EXPECT_EQ(out.substr(out.size() - message.size()), message) << out;
        EXPECT_EQ(out.find("FileName ="), std::string::npos);
        EXPECT_FALSE(pc::screen().graphics);
    }
}

// Three ways to lose 640 x 480: the mode set fails, mode 0x101 is not in the list, or its window A
// is present and readable but not writeable (0x03).
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedScreen,
    ::testing::Values(Refusal{"SetModeRefused", [](pc::TestConfig& c) { c.refuse_set_mode = true; }},
                      Refusal{"ModeNotListed",
                              [](pc::TestConfig& c) {
                                  std::erase_if(c.vbe_modes, [](auto& s) { return s.number == 0x101; });
                              }},
                      Refusal{"NoWriteableWindow",
                              [](pc::TestConfig& c) { gf::mode_spec(c, 0x101)->win_a_attributes = 0x03; }}),
    [](const auto& info) { return info.param.name; });

TEST(CinerunScreen, APictureInABankedModeLandsCentredInVideoMemoryWithItsColoursInTheDac) {
    // 600 x 450 opens 640 x 480 with offsets 20, 15; the picture spans five banks
    const int width = 600, height = 450;
    auto pixels = blocks(width, height);
    auto palette = palette_of_steps();
    FlicAnimation a(FLC_ID, width, height, 70);
    a.add_picture(pixels, palette);
    std::string path = pf::write_animation(a.finish());

    // Both are filled while the player runs, by the callback below, and so hold the screen as it
    // was during play. If tick read 200 never came they would stay empty and the comparisons would
    // fail.
    std::vector<uint8_t> shown;
    std::vector<uint8_t> dac;
    auto c = pf::driven_pc();
    pf::watch_tick_reads(c, [&](uint64_t n) {
        if (n != 200) return;
        pc::ScreenView v = pc::screen();
        ASSERT_TRUE(v.graphics);
        ASSERT_EQ(v.vesa_mode, 0x101);
        for (int y = 0; y < height; ++y) {
            // The line length is taken from the screen and not from the picture, since lines in
            // video memory are longer than the 600 pixels shown.
            const uint8_t* line = v.video_memory + size_t(15 + y) * v.bytes_per_line + 20;
            shown.insert(shown.end(), line, line + width);
        }
        dac.assign(&v.dac[0][0], &v.dac[0][0] + 768);
        // Key 27 is Escape. It ends the playback once the picture has been copied.
        pc::push_key(27, 1);
    });
    pc::install(c);
    EXPECT_EQ(pf::run_cinerun({path}), 0);
    EXPECT_EQ(shown, pixels);
    std::vector<uint8_t> expected_dac(768);
    for (int i = 0; i < 768; ++i) expected_dac[i] = palette[i] >> 2;
    EXPECT_EQ(dac, expected_dac);
    EXPECT_NE(pf::output_after_banner().find("FileName = "), std::string::npos);
}

} // namespace
