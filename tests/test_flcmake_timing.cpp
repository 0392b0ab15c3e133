// A GIF's or WebP's times back to one FLIC delay: the constant delay that
// whole hundredths carried found again, pictures that last several frames
// as repeats, truly varied times as their common step with a word when the
// player cannot show it; and flcexport then flcmake of the corpus.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tools/flcmake_timing.h"
#include "tools/gif_writer.h"

namespace {

TEST(ConstantDelay, FoundAgainFromItsWholeSteps) {
    // 57.143 ms (4/70 s) as drift-free hundredths: 60, 50, 60, 60, 50, 60, 60
    std::vector<uint32_t> hundredths;
    uint64_t shown = 0;
    for (int i = 1; i <= 35; ++i) {
        const uint64_t end = (uint64_t(i) * 4000 / 70 + 5) / 10 * 10;
        hundredths.push_back(uint32_t(end - shown));
        shown = end;
    }
    struct Case {
        const char* name;
        std::vector<uint32_t> delays;
        uint32_t unit;
        double ms;
        std::vector<uint32_t> steps;  // empty: one each
    };
    const Case cases[] = {
        {"4/70 s in hundredths", hundredths, 10, 57.143, {}},
        {"17 ms with a picture that lasts two frames", {17, 34, 17, 17}, 1, 17, {1, 2, 1, 1}},
        {"one delay of 90 ms", {90, 90, 90}, 10, 90, {}},
        {"times that truly vary: their common step", {100, 500, 100}, 10, 100, {1, 5, 1}},
        {"a still picture", {100}, 1, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<flcmake::ConstantDelay> d = flcmake::constant_delay(c.delays, c.unit);
        ASSERT_TRUE(d.has_value());
        EXPECT_NEAR(d->ms, c.ms, 0.001);
        EXPECT_EQ(d->steps, c.steps.empty() ? std::vector<uint32_t>(c.delays.size(), 1) : c.steps);
    }
    // the whole units the times were written from, not the mean's nearest
    std::vector<uint32_t> twelve(hundredths.begin(), hundredths.begin() + 12);
    const std::optional<flcmake::ConstantDelay> d = flcmake::constant_delay(twelve, 10);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(flcmake::speed_in_units(*d, 70), 4u);
    EXPECT_EQ(flcmake::speed_in_units(*d, 1000), 57u) << d->ms;
    // more frames than a FLIC file counts
    EXPECT_FALSE(flcmake::constant_delay({1, 200000}, 1).has_value());
}

const std::string tools_dir = std::string(BUILD_DIR) + "/tools/";

testing_support::ShellRun shell(const std::string& tool, const std::vector<std::string>& args) {
    std::string command = testing_support::shell_quoted(tools_dir + tool);
    for (const std::string& a : args) {
        command += ' ';
        command += testing_support::shell_quoted(a);
    }
    return testing_support::run_shell(command + " 2>&1 </dev/null");
}

uint32_t u16_at(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8); }
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) { return u16_at(b, at) | u16_at(b, at + 2) << 16; }

struct Timing {
    uint32_t frames = 0;
    double ms = 0;
};

Timing timing_of(const std::string& path) {
    const std::vector<uint8_t> b = testing_support::read_file(path);
    if (b.size() < 128) return {};
    const bool fli = u16_at(b, 4) == 0xAF11;
    return {u16_at(b, 6), fli ? u32_at(b, 16) * 1000.0 / 70 : double(u32_at(b, 16))};
}

TEST(GifTiming, ExportedHundredthsComeBackAsTheirDelay) {
    const std::string dir = testing_support::temp_dir();
    std::vector<uint8_t> gif;
    {
        GifWriter writer(4, 2, [&](const uint8_t* b, size_t n) { return gif.insert(gif.end(), b, b + n), true; });
        std::vector<uint8_t> dac(768, 0);
        uint64_t shown = 0;
        for (int i = 1; i <= 12; ++i) {
            std::vector<uint8_t> px(8, uint8_t(i));
            dac[size_t(3 * i)] = uint8_t(i * 5);
            const uint64_t end = (uint64_t(i) * 4000 / 70 + 5) / 10;
            ASSERT_TRUE(writer.add_frame(px.data(), dac.data(), uint16_t(end - shown)));
            shown = end;
        }
        ASSERT_TRUE(writer.finish());
    }
    const std::string in = testing_support::write_file("steps.gif", gif);
    const testing_support::ShellRun flc = shell("flcmake", {dir + "/out.flc", in});
    ASSERT_EQ(testing_support::exit_code(flc.status), 0) << flc.out;
    EXPECT_EQ(timing_of(dir + "/out.flc").frames, 12u);
    EXPECT_EQ(timing_of(dir + "/out.flc").ms, 57);
    EXPECT_EQ(flc.out.find("warning"), std::string::npos) << flc.out;

    // times that vary on a step the player cannot show are told
    std::vector<uint8_t> varied;
    {
        GifWriter writer(4, 2, [&](const uint8_t* b, size_t n) { return varied.insert(varied.end(), b, b + n), true; });
        std::vector<uint8_t> dac(768, 0);
        const uint16_t delays[] = {3, 7, 3, 7};
        for (int i = 0; i < 4; ++i) {
            std::vector<uint8_t> px(8, uint8_t(i + 1));
            dac[size_t(3 * i + 3)] = uint8_t(i * 9 + 1);
            ASSERT_TRUE(writer.add_frame(px.data(), dac.data(), delays[i]));
        }
        ASSERT_TRUE(writer.finish());
    }
    const testing_support::ShellRun r =
        shell("flcmake", {dir + "/varied.flc", testing_support::write_file("varied.gif", varied)});
    ASSERT_EQ(testing_support::exit_code(r.status), 0) << r.out;
    EXPECT_NE(r.out.find("under the player's tick of 55 ms"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--ms=N"), std::string::npos) << r.out;
}

// No wait at all is written as the shortest one, which every reader takes
// and on which the player waits no tick either; one picture is one.
TEST(GifTiming, NoWaitIsWrittenAsTheShortestDelay) {
    const std::string dir = testing_support::temp_dir();
    std::vector<uint8_t> gif;
    {
        GifWriter writer(4, 2, [&](const uint8_t* b, size_t n) { return gif.insert(gif.end(), b, b + n), true; });
        std::vector<uint8_t> dac(768, 0);
        dac[3] = 40;
        std::vector<uint8_t> px(8, 1);
        ASSERT_TRUE(writer.add_frame(px.data(), dac.data(), 5));
        ASSERT_TRUE(writer.finish());
    }
    const std::string in = testing_support::write_file("one.gif", gif);
    const std::string path = dir + "/none.flc";
    const testing_support::ShellRun r = shell("flcmake", {path, in, "--speed=0"});
    ASSERT_EQ(testing_support::exit_code(r.status), 0) << r.out;
    const std::vector<uint8_t> b = testing_support::read_file(path);
    ASSERT_GE(b.size(), 128u);
    EXPECT_EQ(u32_at(b, 16), 1u);
    EXPECT_NE(r.out.find("1 picture as 1 frame of 4 x 2, 1 ms a frame (no wait, written as 1)"), std::string::npos)
        << r.out;
}

// flcexport then flcmake: the original's delay, within 1 ms, and as many
// frames as the export's loop holds of it, wherever the export kept the time
// (a GIF shows nothing under 2 hundredths, and a file of no delay has none
// to keep).  GIFs of the smaller files, so that a sanitizer build takes a
// minute or so; scripts/bench_roundtrip.sh goes through every file both ways.
std::vector<std::string> corpus_or_placeholder() {
    std::vector<std::string> files = testing_support::corpus_files("flic");
    if (files.empty()) files.push_back("");
    return files;
}

// One case a file, so that the files spread over the test runner's jobs.
class CorpusTiming : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusTiming, GifThereAndBack) {
    const std::string& f = GetParam();
    if (f.empty()) GTEST_SKIP() << "no corpus";
    const Timing want = timing_of(f);
    if (want.frames == 0 || want.ms < 20 || testing_support::read_file(f).size() > 400000)
        GTEST_SKIP() << "no delay a GIF keeps, or a file too large for a sanitizer build's minute";
    const std::string dir = testing_support::temp_dir();
    const std::string exported = dir + "/x.gif", made = dir + "/x.flc";
    const testing_support::ShellRun e = shell("flcexport", {f, exported});
    const size_t loop_at = e.out.find(" s a loop");
    ASSERT_LE(testing_support::exit_code(e.status), 1) << e.out;
    ASSERT_NE(loop_at, std::string::npos) << e.out;
    const double loop_ms = std::stod(e.out.substr(e.out.rfind(' ', loop_at - 1) + 1)) * 1000;
    const testing_support::ShellRun r = shell("flcmake", {made, exported});
    ASSERT_EQ(testing_support::exit_code(r.status), 0) << r.out;
    const Timing got = timing_of(made);
    EXPECT_LE(std::fabs(got.ms - want.ms), 1.0) << got.ms << " for " << want.ms;
    EXPECT_EQ(got.frames, uint32_t(std::lround(loop_ms / want.ms))) << e.out;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTiming, ::testing::ValuesIn(corpus_or_placeholder()), [](const auto& info) {
    std::string name = info.param.empty() ? "none" : info.param.substr(info.param.find_last_of('/') + 1);
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
