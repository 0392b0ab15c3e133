// The sample animation that the README's main command plays: it loops
// seamlessly (the ring frame brings back the first picture, and every later
// pass from oframe2 shows the same pictures as the first), an independent
// decoder reads it as the player does, and the sample maker writes the two
// files the play script expects.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "corpus_fixture.h"
#include "support/test_support.h"
#include "tools/sample_animation.h"

namespace fs = std::filesystem;
using corpus_fixture::Shown;

namespace {

// Both the pixel indices and the palette must match, so a picture whose colours alone changed
// counts as different.
bool same(const Shown& a, const Shown& b) { return a.indices == b.indices && a.dac == b.dac; }

// Plays one pass of the animation already loaded and keeps the screen at each callback. The
// position carries over between calls, so it must run between load and finish, and a second call
// starts where the loop resumes.
std::vector<Shown> one_more_pass() {
    std::vector<Shown> shown;
    one_pass::play([&] {
        shown.push_back(corpus_fixture::take_screen());
        return true;
    });
    return shown;
}

TEST(SampleAnimation, LoopsSeamlesslyFromOframe2) {
    const int frames = 8;
    std::vector<uint8_t> bytes = make_sample_animation(64, 40, frames);
    const FlcHeader h = parse_flc_header(bytes.data());
    EXPECT_EQ(h.id, FLC_ID);
    EXPECT_EQ(h.frames, frames);
    EXPECT_EQ(h.size, bytes.size());
    ASSERT_EQ(h.oframe1, 128u);
    // A frame begins with its own size, so the 32-bit value at 128 added to 128 gives the start of
    // the second frame.
    EXPECT_EQ(h.oframe2, 128u + get_u32(bytes.data() + 128));

    pc::TestConfig config;
    config.driven_clock = true;
    config.capture_stdout = true;
    pc::install(config);
    ASSERT_EQ(one_pass::load(testing_support::write_file("sample.flc", bytes).c_str(), false), 0) << pc::captured_stdout();
    std::vector<Shown> first = one_more_pass();
    std::vector<Shown> second = one_more_pass(); // from oframe2 now
    one_pass::finish();

    // Eight pictures and the ring frame make 9 screens. The next pass starts at the second frame,
    // so it shows only 8.
    ASSERT_EQ(first.size(), size_t(frames + 1));
    EXPECT_TRUE(same(first.back(), first.front())) << "the ring frame brings back the first picture";
    for (int i = 1; i < frames; ++i) EXPECT_FALSE(same(first[i], first[i - 1])) << "picture " << i + 1 << " moves on";
    ASSERT_EQ(second.size(), size_t(frames));
    // second[0] pairs with first[1], and second[7] with first[8], the ring frame's picture.
    for (int i = 0; i < frames; ++i) EXPECT_TRUE(same(second[i], first[i + 1])) << "second pass, picture " << i + 1;
}

TEST(SampleAnimation, IndependentDecoderAgrees) {
    if (!corpus_fixture::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const int w = 61, h = 33; // odd: the last-pixel words of DELTA_FLC
    std::string path = testing_support::write_file("odd.flc", make_sample_animation(w, h, 6));
    corpus_fixture::Pass ours = corpus_fixture::play_file(path, false, true);
    ASSERT_EQ(ours.load_code, 0) << ours.output;
    std::vector<uint8_t> theirs = corpus_fixture::ffmpeg_pal8(path);
    // Each decoded picture is one index byte per pixel, then 256 palette entries of 4 bytes: 61 *
    // 33 + 1024 = 3037 bytes.
    const size_t frame = size_t(w) * h + 1024;
    // Must hold before the slices below, which index theirs by our picture count.
    ASSERT_EQ(theirs.size(), ours.shown.size() * frame);
    for (size_t f = 0; f < ours.shown.size(); ++f) {
        std::vector<uint8_t> indices(theirs.begin() + long(f * frame), theirs.begin() + long(f * frame + w * h));
        EXPECT_EQ(ours.shown[f].indices, indices) << "picture " << f + 1;
        // ffmpeg stores an entry as blue, green, red, alpha, while the DAC copy runs red, green,
        // blue, hence 2 - k. The shift brings 8 bits down to the DAC's 6, so 255 becomes 63.
        for (int e = 0; e < 256; ++e)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(int(ours.shown[f].dac[3 * e + k]), theirs[f * frame + w * h + 4 * e + (2 - k)] >> 2)
                    << "picture " << f + 1 << " entry " << e;
    }
}

TEST(SampleAnimation, SampleMakerWritesTheTwoFilesThePlayScriptPlays) {
    const std::string tool = std::string(BUILD_DIR) + "/tools/flcsample";
    if (!fs::exists(tool)) GTEST_SKIP() << "flcsample is not built";
    std::string dir = testing_support::temp_dir();
    ASSERT_EQ(std::system(("'" + tool + "' '" + dir + "' >/dev/null").c_str()), 0);
    const struct { const char* name; uint16_t w, h; } files[] = {{"sample-320x200.flc", 320, 200}, {"sample-640x480.flc", 640, 480}};
    for (const auto& f : files) {
        std::vector<uint8_t> bytes = testing_support::read_file(dir + "/" + f.name);
        // The parser gets only a pointer and cannot check the length, so a full 128-byte header
        // must be there first.
        ASSERT_GE(bytes.size(), 128u) << f.name;
        FlcHeader hd = parse_flc_header(bytes.data());
        EXPECT_EQ(hd.width, f.w);
        EXPECT_EQ(hd.height, f.h);
        EXPECT_EQ(hd.size, bytes.size());
        // a few seconds: 64 pictures of about 55 ms (one tick) each
        EXPECT_EQ(hd.frames, 64);
        // Milliseconds, which the player turns into whole ticks: 70 / 55 is about 1.3, so one
        // tick.
        EXPECT_EQ(hd.speed, 70u);
    }
}

} // namespace
