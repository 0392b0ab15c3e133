// The export tool as a user runs it: every frame it writes against the
// picture flcframes writes for it, the timing by the file and by the
// player, the loop, and the failures that must leave OUT as it was.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "export_readers.h"
#include "flc/flc_format.h"
#include "support/test_support.h"
#include "tools/flic_writer.h"
#include "tools/png_io.h"

namespace fs = std::filesystem;
using namespace flc;

namespace {

// Both tools are run as programs from the build folder; the fixture's SetUp skips the tests when
// either is not there.
const std::string exporter = std::string(BUILD_DIR) + "/tools/flcexport";
const std::string frames_tool = std::string(BUILD_DIR) + "/tools/flcframes";

// A run of a tool, with its two output streams kept apart because the tests check which of them a
// message goes to.
struct ToolRun {
    int code = -1;
    std::string output; // standard output
    std::string errors; // standard error
};

// The arguments are put in single quotes, so spaces are kept, but an argument must not contain a
// single quote itself. The prefix comes before the program and is plain shell text, which lets a
// test set a limit for that one run.
ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args, const std::string& prefix = "") {
    // The shell run hands back standard output alone, so standard error takes the way through a
    // file. It lies in a folder of its own, because tests check that their output folder holds
    // nothing unexpected.
    const std::string err = testing_support::temp_dir() + "/stderr";
    std::string command = prefix + "'" + tool + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " 2>'" + err + "' </dev/null";
    const testing_support::ShellRun run = testing_support::run_shell(command);
    ToolRun r;
    r.output = run.out;
    r.code = testing_support::exit_code(run.status);
    r.errors = testing_support::read_text(err);
    return r;
}
ToolRun flcexport(const std::vector<std::string>& args, const std::string& prefix = "") {
    return run_tool(exporter, args, prefix);
}

// The extension picks the reader, and with it the unit of the delays: hundredths of a second for a
// GIF, milliseconds for a WebP.
export_readers::Animation read_output(const std::string& path) {
    const std::vector<uint8_t> bytes = testing_support::read_file(path);
    return path.ends_with(".gif") ? export_readers::read_gif(bytes) : export_readers::read_webp(bytes);
}

// flcframes' pictures of the first pass, one RGB picture each.
std::vector<std::vector<uint8_t>> flcframes_pictures(const std::string& file, bool from_disk, int* w, int* h) {
    // The pictures are read back from numbered PNG files. A run that failed outright gives an
    // empty list, which expect_frames_match reports as a failure; w and h are then left as the
    // caller set them.
    const std::string dir = testing_support::temp_dir() + "/png";
    std::vector<std::string> args = {file, dir};
    if (from_disk) args.push_back("-d");
    std::vector<std::vector<uint8_t>> pictures;
    const ToolRun r = run_tool(frames_tool, args);
    // 1: a short file, its pictures written
    if (r.code != 0 && r.code != 1) return pictures;
    // The number of pictures is not known beforehand: reading goes from 0001.png upwards and ends
    // at the first file that cannot be read. The 16 bytes of name hold even a ten-digit number
    // with its slash, extension and closing zero.
    for (int n = 1;; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "/%04d.png", n);
        std::vector<uint8_t> rgb;
        if (!read_png_rgb(dir + name, w, h, &rgb)) break;
        pictures.push_back(std::move(rgb));
    }
    return pictures;
}

// The frames one loop should have, from flcframes' pictures: a picture that
// repeats the one before adds to it, and a last picture that repeats the
// first is the ring frame.  Each entry: the picture and how many it stands for.
std::vector<std::pair<const std::vector<uint8_t>*, int>> expected_loop(const std::vector<std::vector<uint8_t>>& pictures) {
    // The entries point into the list of pictures passed in, so that list has to outlive the
    // result and must not change meanwhile.
    std::vector<std::pair<const std::vector<uint8_t>*, int>> loop;
    for (const auto& p : pictures) {
        if (!loop.empty() && *loop.back().first == p) ++loop.back().second;
        else loop.push_back({&p, 1});
    }
    // The ring frame takes away one showing and not always an entry. A A B A becomes A twice, B
    // once, and the last A goes; A B A A keeps its last A with one showing. The decrement runs
    // only when the first and last pictures are equal, and a single picture is never taken for its
    // own ring frame.
    if (pictures.size() >= 2 && pictures.back() == pictures.front() && --loop.back().second == 0) loop.pop_back();
    return loop;
}

// Each pixel n wide, and each frame row the picture row nearest above it
// (nearest neighbour): frame row y shows picture row y * h / frame_h.
std::vector<uint8_t> scaled(const std::vector<uint8_t>& rgb, int w, int h, int n, int frame_h) {
    // For 7 rows shown in 8, y * 7 / 8 gives the rows 0, 0, 1, 2, 3, 4, 5, 6: the first row
    // appears twice and no colours are mixed.
    std::vector<uint8_t> out;
    for (int y = 0; y < frame_h; ++y)
        for (int x = 0; x < w * n; ++x)
            for (int c = 0; c < 3; ++c)
                out.push_back(rgb[(size_t(y * h / frame_h) * size_t(w) + size_t(x / n)) * 3 + size_t(c)]);
    return out;
}

// The height an export has: the player shows a picture of up to 320 x 200
// in its 320 x 200 mode on a 4:3 screen, each pixel 6/5 as tall as wide.
int frame_height(int w, int h, int n, bool square) {
    // Adding 2 before dividing by 5 rounds to the nearest row: 7 rows become 44 / 5 = 8, and 200
    // become 1202 / 5 = 240. The scale is multiplied in first, so at scale 5 the 7 rows give
    // exactly 42.
    return square || w > 320 || h > 200 ? h * n : (h * n * 6 + 2) / 5;
}

// Every frame of OUT is flcframes' picture for it.
void expect_frames_match(const std::vector<std::vector<uint8_t>>& pictures, int w, int h, const std::string& out,
                         int scale = 1, bool square = false) {
    // An empty list would otherwise compare nothing at all. The ASSERTs end this helper alone; the
    // calling test goes on with its later checks.
    ASSERT_FALSE(pictures.empty());
    const auto loop = expected_loop(pictures);
    const export_readers::Animation a = read_output(out);
    ASSERT_TRUE(a.ok) << out;
    // a WebP of one frame is a still picture, which does not loop
    if (a.frames.size() > 1 || out.ends_with(".gif")) {
        // A loop count of 0 means playing for ever, the default when --loops is not given.
        EXPECT_EQ(a.loop_count, 0);
    }
    const int frame_h = frame_height(w, h, scale, square);
    EXPECT_EQ(a.width, w * scale);
    EXPECT_EQ(a.height, frame_h);
    ASSERT_EQ(a.frames.size(), loop.size());
    // The comparison is made inside ASSERT_TRUE, so a mismatch reports the number of the frame and
    // not the bytes of two whole pictures.
    for (size_t i = 0; i < loop.size(); ++i)
        ASSERT_TRUE(a.frames[i].rgb == scaled(*loop[i].first, w, h, scale, frame_h)) << "frame " << i + 1;
}

// from_disk has to match the way the export itself was run, so that both tools play the file by
// the same route.
void expect_frames_match_flcframes(const std::string& file, const std::string& out, bool from_disk, int scale = 1,
                                   bool square = false) {
    int w = 0, h = 0;
    const auto pictures = flcframes_pictures(file, from_disk, &w, &h);
    expect_frames_match(pictures, w, h, out, scale, square);
}

std::vector<uint32_t> delays_of(const std::string& out) {
    std::vector<uint32_t> d;
    for (const auto& f : read_output(out).frames) d.push_back(f.delay);
    return d;
}

// n different pictures of 13 x 7, each with its own palette, then the ring
// frame (FlicAnimation writes it).
std::vector<uint8_t> animation(uint16_t id, uint32_t speed, int n, const std::vector<int>& repeats = {}) {
    // Picture f uses the colour numbers 10 * f to 10 * f + 4, and its rows are shifted against
    // each other by f. With the palette changing as well, no two neighbours are merged as repeats
    // unless the test asks for it.
    const int w = 13, h = 7;
    FlicAnimation anim(id, w, h, speed);
    for (int f = 0; f < n; ++f) {
        std::vector<uint8_t> px(w * h), pal(768);
        for (int i = 0; i < w * h; ++i) px[i] = uint8_t((i % w + f * (i / w)) % 5 + 10 * f);
        for (int i = 0; i < 768; ++i) pal[i] = uint8_t((i * 37 + f * 91) & 255);
        // repeats[f] says how many times picture f is added in a row; pictures beyond the end of
        // the list are added once.
        const int times = f < int(repeats.size()) ? repeats[f] : 1;
        for (int t = 0; t < times; ++t) anim.add_picture(px, pal);
    }
    return anim.finish();
}

class FlcExport : public ::testing::Test {
  protected:
    // A skip in SetUp keeps the body of the test from running, so the tests below may take both
    // tools for granted.
    void SetUp() override {
        if (!fs::exists(exporter) || !fs::exists(frames_tool)) GTEST_SKIP() << "the tools are not built";
    }
};

struct Mode {
    uint16_t id;
    bool from_disk;
    const char* extension;
};
// googletest finds this by its name and argument type and prints a failing parameter as words
// instead of raw bytes.
void PrintTo(const Mode& m, std::ostream* os) {
    *os << (m.id == FLI_ID ? "FLI" : "FLC") << (m.from_disk ? " disk " : " memory ") << m.extension;
}
class FlcExportModes : public FlcExport, public ::testing::WithParamInterface<Mode> {};

TEST_P(FlcExportModes, OneFramePerPictureWithoutTheRingFrame) {
    const Mode m = GetParam();
    // Three pictures and the ring frame make the four that the tool counts, of which three become
    // frames. The 7 rows come out as 8 because pixels are exported 6/5 as tall as they are wide.
    const std::string file = testing_support::write_file("anim.flc", animation(m.id, 5, 3));
    const std::string out = testing_support::temp_dir() + "/loop" + m.extension;
    std::vector<std::string> args = {file, out};
    if (m.from_disk) args.push_back("-d");
    const ToolRun r = flcexport(args);
    ASSERT_EQ(r.code, 0) << r.output << r.errors;
    EXPECT_NE(r.output.find("flcexport: 4 pictures as 3 frames of 13 x 8"), std::string::npos) << r.output;
    expect_frames_match_flcframes(file, out, m.from_disk);
    EXPECT_EQ(read_output(out).frames.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Modes, FlcExportModes,
                         ::testing::Values(Mode{FLC_ID, false, ".gif"}, Mode{FLC_ID, true, ".gif"},
                                           Mode{FLI_ID, false, ".gif"}, Mode{FLI_ID, true, ".webp"},
                                           Mode{FLC_ID, false, ".webp"}, Mode{FLI_ID, false, ".webp"}));

// The last picture differs from the first, so nothing may be dropped as a ring frame. The speed of
// 100 ms is 10 hundredths in a GIF.
TEST_F(FlcExport, AFileWithoutARingFrameGivesAllItsPictures) {
    FlicWriter w(FLC_ID, 4, 2, 100);
    w.frame({{BLACK, {}}});
    w.frame({{FLI_COPY, std::vector<uint8_t>(8, 3)}});
    w.frame({{FLI_COPY, std::vector<uint8_t>(8, 5)}});
    const std::string file = testing_support::write_file("open.flc", w.finish());
    for (const char* ext : {".gif", ".webp"}) {
        const std::string out = testing_support::temp_dir() + "/open" + ext;
        const ToolRun r = flcexport({file, out});
        ASSERT_EQ(r.code, 0) << r.output << r.errors;
        expect_frames_match_flcframes(file, out, false);
        EXPECT_EQ(delays_of(out), (ext == std::string(".gif") ? std::vector<uint32_t>{10, 10, 10}
                                                                : std::vector<uint32_t>{100, 100, 100}));
    }
}

TEST_F(FlcExport, ARepeatedPictureAddsItsTimeToTheOneBefore) {
    // the second picture shows three times, the first twice (and once more
    // as the ring frame, which is left out)
    const std::string file = testing_support::write_file("repeats.flc", animation(FLC_ID, 30, 3, {2, 3, 1}));
    const std::string gif = testing_support::temp_dir() + "/r.gif", webp = testing_support::temp_dir() + "/r.webp";
    ASSERT_EQ(flcexport({file, gif}).code, 0);
    ASSERT_EQ(flcexport({file, webp}).code, 0);
    expect_frames_match_flcframes(file, gif, false);
    expect_frames_match_flcframes(file, webp, false);
    // At 30 ms a picture, two showings last 60 ms, three 90 and one 30. Had the ring frame been
    // counted, there would be a fourth frame of 30 ms.
    EXPECT_EQ(delays_of(gif), (std::vector<uint32_t>{6, 9, 3}));
    EXPECT_EQ(delays_of(webp), (std::vector<uint32_t>{60, 90, 30}));
}

// One speed with one way of timing, and the delays expected in both formats. An empty timing means
// that no option is passed; FLI speeds count 1/70 s and FLC speeds milliseconds.
struct TimingCase {
    const char* name;
    uint16_t id;
    uint32_t speed;
    const char* timing;
    std::vector<uint32_t> gif, webp; // delays of 7 frames
};
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }
class FlcExportTiming : public FlcExport, public ::testing::WithParamInterface<TimingCase> {};

// The end time of each frame is rounded, not its length, so errors do not add up. For 3/70 s the
// ends are 4.29, 8.57, 12.86 and 17.14 hundredths, rounded to 4, 9, 13 and 17, and the differences
// are the delays 4, 5, 4, 4. Halves go up: ends of 12.5 and 25 give 13 and 12.
TEST_P(FlcExportTiming, DelaysInWholeUnitsThatDoNotDrift) {
    const TimingCase& c = GetParam();
    const std::string file = testing_support::write_file("t.flc", animation(c.id, c.speed, 7));
    for (const char* ext : {".gif", ".webp"}) {
        SCOPED_TRACE(ext);
        const std::string out = testing_support::temp_dir() + "/t" + ext;
        std::vector<std::string> args = {file, out};
        if (*c.timing) args.push_back(c.timing);
        const ToolRun r = flcexport(args);
        ASSERT_EQ(r.code, 0) << r.output << r.errors;
        EXPECT_EQ(delays_of(out), ext == std::string(".gif") ? c.gif : c.webp);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, FlcExportTiming,
    ::testing::Values(
        // 3/70 s: 4.29 hundredths, 42.86 ms; 0.30 s in all
        TimingCase{"FliSpeed3", FLI_ID, 3, "", {4, 5, 4, 4, 4, 5, 4}, {43, 43, 43, 42, 43, 43, 43}},
        TimingCase{"FliSpeed3AsFile", FLI_ID, 3, "--timing=file", {4, 5, 4, 4, 4, 5, 4}, {43, 43, 43, 42, 43, 43, 43}},
        TimingCase{"FlcSpeed125", FLC_ID, 125, "", {13, 12, 13, 12, 13, 12, 13}, {125, 125, 125, 125, 125, 125, 125}},
        // the player: (3 * 18 + 35) / 70 = 1 tick of 54.925 ms
        TimingCase{"FliSpeed3AsPlayer", FLI_ID, 3, "--timing=player", {5, 6, 5, 6, 5, 6, 5}, {55, 55, 55, 55, 55, 55, 54}},
        // (125 * 18 + 500) / 1000 = 2 ticks: 109.85 ms
        TimingCase{"FlcSpeed125AsPlayer", FLC_ID, 125, "--timing=player", {11, 11, 11, 11, 11, 11, 11},
                   {110, 110, 110, 109, 110, 110, 110}},
        // the file's speed replaced: 50 ms, and 30 a second (33.33 ms)
        TimingCase{"Given50ms", FLI_ID, 3, "--ms=50", {5, 5, 5, 5, 5, 5, 5}, {50, 50, 50, 50, 50, 50, 50}},
        TimingCase{"Given30fps", FLC_ID, 0, "--fps=30", {3, 4, 3, 3, 4, 3, 3}, {33, 34, 33, 33, 34, 33, 33}}),
    [](const auto& info) { return std::string(info.param.name); });

// A speed of 10 ms is one hundredth of a second. The GIF gets 2 for each frame and a warning that
// counts the frames changed; the WebP holds 10 ms as it is and prints nothing on standard error.
TEST_F(FlcExport, GifDelaysUnderTwoHundredthsAreRaisedAndSaidSo) {
    const std::string file = testing_support::write_file("fast.flc", animation(FLC_ID, 10, 5));
    const std::string gif = testing_support::temp_dir() + "/fast.gif";
    ToolRun r = flcexport({file, gif});
    ASSERT_EQ(r.code, 0) << r.output << r.errors;
    EXPECT_EQ(delays_of(gif), (std::vector<uint32_t>{2, 2, 2, 2, 2}));
    EXPECT_NE(r.errors.find("flcexport: 5 frames are shorter than 2 hundredths of a second"), std::string::npos)
        << r.errors;
    EXPECT_NE(r.errors.find(".webp keeps"), std::string::npos) << r.errors;
    const std::string webp = testing_support::temp_dir() + "/fast.webp";
    r = flcexport({file, webp});
    ASSERT_EQ(r.code, 0) << r.output << r.errors;
    EXPECT_EQ(delays_of(webp), (std::vector<uint32_t>{10, 10, 10, 10, 10}));
    EXPECT_EQ(r.errors, "");
}

// The wording has to follow the number: "1 frame is" and "1 frame has" where several frames take
// the plural. The second file has speed 0, so its frame has no duration to export.
TEST_F(FlcExport, OneFrameOfNoTimeOrTooShortIsSaidInTheSingular) {
    const std::string fast = testing_support::write_file("one_fast.flc", animation(FLC_ID, 10, 1));
    ToolRun r = flcexport({fast, testing_support::temp_dir() + "/one_fast.gif"});
    ASSERT_EQ(r.code, 0) << r.output << r.errors;
    EXPECT_NE(r.errors.find("flcexport: 1 frame is shorter than 2 hundredths of a second"), std::string::npos)
        << r.errors;
    const std::string still = testing_support::write_file("one_still.flc", animation(FLC_ID, 0, 1));
    r = flcexport({still, testing_support::temp_dir() + "/one_still.webp"});
    ASSERT_EQ(r.code, 0) << r.output << r.errors;
    EXPECT_NE(r.errors.find("flcexport: 1 frame has no time of its own"), std::string::npos) << r.errors;
}

// With square pixels the 13 x 7 picture at scale 3 is exactly 39 x 21; the aspect of the player
// would make it 25 rows.
TEST_F(FlcExport, ScaleMakesEveryPixelASquare) {
    const std::string file = testing_support::write_file("s.flc", animation(FLI_ID, 5, 3));
    for (const char* ext : {".gif", ".webp"}) {
        const std::string out = testing_support::temp_dir() + "/s" + ext;
        const ToolRun r = flcexport({file, out, "--scale=3", "--aspect=1:1"});
        ASSERT_EQ(r.code, 0) << r.output << r.errors;
        EXPECT_NE(r.output.find("of 39 x 21"), std::string::npos) << r.output;
        expect_frames_match_flcframes(file, out, false, 3, true);
    }
}

// The player's 320 x 200 mode fills a 4:3 screen: its pixels are exported
// 6/5 as tall, by repeating rows, unless --aspect=1:1 says square; the
// larger modes have square pixels.  At scale 5 every row is 6 rows.
TEST_F(FlcExport, PixelsAsTallAsThePlayerShowsThem) {
    // The files are written into the test's own folder, beside the exports, and the names a.gif
    // and a.webp are used again from case to case.
    const std::string dir = testing_support::temp_dir();
    const std::string small = testing_support::write_file(dir + "/small.flc", animation(FLC_ID, 50, 2));
    FlicAnimation wide_anim(FLC_ID, 330, 4, 50); // too wide for 320 x 200: a VESA mode
    wide_anim.add_picture(std::vector<uint8_t>(330 * 4, 7), std::vector<uint8_t>(768, 99));
    const std::string wide = testing_support::write_file(dir + "/wide.flc", wide_anim.finish());
    // The size follows from the options and the picture. The small file is 7 rows high, or 8 with
    // tall pixels. The wide one is square by default, but an explicit 4:3 holds for it too: 4 * 2
    // * 6 / 5 = 9.6, rounded to 10.
    const struct {
        std::string file;
        std::vector<std::string> options;
        int width, height;
    } cases[] = {
        {small, {}, 13, 8},
        {small, {"--aspect=4:3"}, 13, 8},
        {small, {"--aspect", "1:1"}, 13, 7},
        {small, {"--scale=5"}, 65, 42},
        {wide, {}, 330, 4},
        {wide, {"--aspect=4:3", "--scale=2"}, 660, 10},
    };
    for (const auto& c : cases) {
        for (const char* ext : {".gif", ".webp"}) {
            const std::string out = dir + "/a" + ext;
            std::vector<std::string> args = {c.file, out};
            args.insert(args.end(), c.options.begin(), c.options.end());
            SCOPED_TRACE(c.file + " " + (c.options.empty() ? "" : c.options[0]) + ext);
            ASSERT_EQ(flcexport(args).code, 0);
            const export_readers::Animation a = read_output(out);
            ASSERT_TRUE(a.ok);
            EXPECT_EQ(a.width, c.width);
            EXPECT_EQ(a.height, c.height);
        }
    }
    // every picture row shows as 6 whole rows at scale 5, none blended
    int w = 0, h = 0;
    // The first frame is checked pixel by pixel against the picture itself: frame column x comes
    // from x / 5 and row y from y / 6, since a pixel is 5 wide and 6 high here.
    const auto pictures = flcframes_pictures(small, false, &w, &h);
    const std::string out = dir + "/five.gif";
    ASSERT_EQ(flcexport({small, out, "--scale=5"}).code, 0);
    const export_readers::Animation a = read_output(out);
    ASSERT_FALSE(a.frames.empty());
    for (int y = 0; y < 42; ++y)
        for (int x = 0; x < 65; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(a.frames[0].rgb[(size_t(y) * 65 + size_t(x)) * 3 + size_t(c)],
                          pictures[0][(size_t(y / 6) * 13 + size_t(x / 5)) * 3 + size_t(c)])
                    << x << "," << y;
}

// --loops counts the plays in all: a GIF counts the plays after the first
// (none without its loop block), a WebP all of them; 0 is for ever.
TEST_F(FlcExport, LoopsAndLossyQuality) {
    const std::string dir = testing_support::temp_dir();
    const std::string file = testing_support::write_file(dir + "/a.flc", animation(FLC_ID, 50, 3));
    // The same option reads back differently in the two formats: three plays are 2 in a GIF and 3
    // in a WebP. -1 is what the GIF reader reports when the file has no loop block.
    const struct {
        const char* ext;
        const char* loops;
        int read_back; // as the file says it
    } cases[] = {{".gif", "--loops=1", -1}, {".gif", "--loops=3", 2}, {".gif", "--loops=0", 0},
                 {".webp", "--loops=1", 1}, {".webp", "--loops=3", 3}, {".webp", "--loops=0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.loops) + c.ext);
        const std::string out = dir + "/l" + c.ext;
        ASSERT_EQ(flcexport({file, out, c.loops}).code, 0);
        const export_readers::Animation a = read_output(out);
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.loop_count, c.read_back);
        EXPECT_EQ(a.frames.size(), 3u);
    }
    // lossy: VP8 image data in place of the lossless VP8L
    const std::string lossless = dir + "/lossless.webp", lossy = dir + "/lossy.webp";
    ASSERT_EQ(flcexport({file, lossless}).code, 0);
    ASSERT_EQ(flcexport({file, lossy, "--quality=90"}).code, 0);
    // The kind of compression shows in the chunk names of the file. The blank in "VP8 " belongs to
    // the name and tells it from VP8L and from the extended header VP8X.
    const std::vector<uint8_t> bytes = testing_support::read_file(lossy);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("VP8 "), std::string::npos);
    EXPECT_EQ(text.find("VP8L"), std::string::npos);
    // The lossless export serves as the reference: the lossy one must have as many frames of the
    // same size, but other colours.
    const export_readers::Animation exact = read_output(lossless), near = read_output(lossy);
    ASSERT_TRUE(near.ok);
    ASSERT_EQ(near.frames.size(), exact.frames.size());
    EXPECT_EQ(near.frames[0].rgb.size(), exact.frames[0].rgb.size());
    EXPECT_NE(near.frames[0].rgb, exact.frames[0].rgb) << "a lossy picture is not the exact one";
}

TEST_F(FlcExport, AnExistingOutputIsReplaced) {
    const std::string dir = testing_support::temp_dir();
    const std::string out = testing_support::write_file(dir + "/old.gif", std::vector<uint8_t>(100000, 'x'));
    const std::string file = testing_support::write_file(dir + "/a.flc", animation(FLC_ID, 70, 2));
    ASSERT_EQ(flcexport({file, out}).code, 0);
    EXPECT_EQ(read_output(out).frames.size(), 2u);
    // The two entries are the input and the finished export. One more would be a working file that
    // was not cleared away after the new picture took the old name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << "a temporary file is left";
}

// ---- usage and failures ----------------------------------------------------

TEST_F(FlcExport, UsageHelpAndVersion) {
    const std::string file = testing_support::write_file("u.flc", animation(FLC_ID, 70, 2));
    const std::string dir = testing_support::temp_dir();
    // One wrong command line for each message. The --fps case passes its value as a separate
    // argument and still gets it back joined by an equals sign, and --scale=22 shows that the
    // whole number is judged and not its first digit.
    const struct {
        std::vector<std::string> args;
        std::string reason; // the first line on standard error
    } wrong[] = {
        {{}, "FILE and OUT are missing"},
        {{file}, "OUT is missing"},
        {{file, dir + "/x.png"}, dir + "/x.png: OUT must end in .gif or .webp"},
        {{file, dir + "/x"}, dir + "/x: OUT must end in .gif or .webp"},
        {{file, dir + "/x.gif", "--scale=9"}, "--scale=9: the scale must be 1 to 8"},
        {{file, dir + "/x.gif", "--scale=0"}, "--scale=0: the scale must be 1 to 8"},
        {{file, dir + "/x.gif", "--scale=22"}, "--scale=22: the scale must be 1 to 8"},
        {{file, dir + "/x.gif", "--timing=fast"}, "--timing=fast: the timing is file or player"},
        {{file, dir + "/x.gif", "-q"}, "-q: no such option"},
        {{file, dir + "/x.gif", "--aspect=16:9"}, "--aspect=16:9: the aspect is 4:3 or 1:1"},
        {{file, dir + "/x.gif", "--ms=0"}, "--ms=0: the time must be 1 to 16777215 ms"},
        {{file, dir + "/x.gif", "--fps", "1001"}, "--fps=1001: the rate must be 1 to 1000 pictures a second"},
        {{file, dir + "/x.gif", "--ms=50", "--fps=3"}, "--ms=50 and --fps=3: give one timing only"},
        {{file, dir + "/x.gif", "--timing=player", "--ms=5"}, "--timing=player and --ms=5: give one timing only"},
        {{file, dir + "/x.gif", "--loops=65536"}, "--loops=65536: the loops must be 0 (for ever) to 65535"},
        {{file, dir + "/x.webp", "--quality=101"}, "--quality=101: the quality must be 0 to 100"},
        {{file, dir + "/x.gif", "--quality=50"}, "--quality=50: only a .webp has a quality; a .gif keeps every colour"},
        {{file, dir + "/x.gif", dir + "/y.gif"}, dir + "/y.gif: one argument too many; FILE and OUT are all it takes"},
    };
    for (const auto& w : wrong) {
        SCOPED_TRACE(w.reason);
        const ToolRun r = flcexport(w.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.output, "");
        // rfind with position 0 looks at the very start of the text only, so nothing may come
        // before the reason, and the usage has to follow it directly.
        EXPECT_EQ(r.errors.rfind("flcexport: " + w.reason + "\nUsage:  flcexport FILE OUT [-d] [--timing=file|player] [--scale=N]\n", 0), 0u)
            << r.errors;
    }
    // A refused command line must not create OUT, not even as an empty file.
    EXPECT_TRUE(fs::is_empty(dir));
    // Help that was asked for is a result, so it goes to standard output with exit code 0; the
    // usage after a mistake goes to standard error with code 2.
    ToolRun r = flcexport({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.output.find("Usage:  flcexport FILE OUT"), std::string::npos);
    EXPECT_EQ(r.errors, "");
}

// The usual forms of a command line, in both frame tools: a value after a
// space, options before the files, `--` before a name that starts with a
// dash.
TEST_F(FlcExport, OptionsTheUsualWaysInBothTools) {
    const std::string dir = testing_support::temp_dir();
    const std::string file = testing_support::write_file(dir + "/a.flc", animation(FLC_ID, 70, 2));
    testing_support::write_file(dir + "/-dash.flc", animation(FLC_ID, 70, 3));
    // One way of writing the command line each, with the file that proves the run worked. A
    // thumbnail is a single PNG at the name given, whereas the usual run of flcframes fills a
    // folder with numbered pictures.
    const struct {
        const std::string& tool;
        std::vector<std::string> args;
        std::string made; // what the run leaves
    } forms[] = {
        {exporter, {"--scale", "2", file, dir + "/s.gif"}, dir + "/s.gif"},
        {exporter, {"-d", "--timing", "player", file, dir + "/t.webp"}, dir + "/t.webp"},
        {exporter, {"--", dir + "/-dash.flc", dir + "/u.gif"}, dir + "/u.gif"},
        {frames_tool, {"--thumbnail", "4", file, dir + "/th.png"}, dir + "/th.png"},
        {frames_tool, {"--indexed", "-d", "--", file, dir + "/f"}, dir + "/f/0001.png"},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.made);
        const ToolRun r = run_tool(f.tool, f.args);
        EXPECT_EQ(r.code, 0) << r.output << r.errors;
        EXPECT_TRUE(fs::exists(f.made));
    }
    // 13 * 2 = 26 shows that the separate "2" was taken as the scale and not as a file name.
    EXPECT_EQ(read_output(dir + "/s.gif").width, 26);
    for (const std::string& t : {exporter, frames_tool}) {
        const ToolRun h = run_tool(t, {"-h"});
        EXPECT_EQ(h.code, 0);
        EXPECT_EQ(h.output.rfind("Usage:  ", 0), 0u) << h.output;
        const ToolRun bogus = run_tool(t, {file, dir + "/v.gif", "--bogus"});
        EXPECT_EQ(bogus.code, 2);
        // Position 9 is where the colon follows the name of the tool: flcexport and flcframes both
        // have nine letters, so one check serves the two.
        EXPECT_EQ(bogus.errors.find(": --bogus: no such option\nUsage:  "), 9u) << bogus.errors;
    }
    EXPECT_FALSE(fs::exists(dir + "/v.gif"));
}

TEST_F(FlcExport, OnePictureIsOneFrameInTheSingular) {
    const std::string dir = testing_support::temp_dir();
    // one frame and no ring frame after it: one picture
    FlicWriter w(FLC_ID, 8, 8, 70);
    // A single picture has nothing after it that could be a ring frame, so it is kept. Its 8 rows
    // become (8 * 6 + 2) / 5 = 10.
    w.frame({{BLACK, {}}});
    const std::string file = testing_support::write_file(dir + "/one.flc", w.finish(false));
    const ToolRun r = flcexport({file, dir + "/one.gif"});
    ASSERT_EQ(r.code, 0) << r.errors;
    EXPECT_NE(r.output.find("\nflcexport: 1 picture as 1 frame of 8 x 10, "), std::string::npos) << r.output;
}

// OUT as it was before a failed run, and nothing else beside it.
void expect_untouched(const std::string& dir, const std::string& out, const std::vector<uint8_t>& before) {
    // An empty list of bytes stands for an OUT that was not there and must still not be there.
    if (before.empty()) EXPECT_FALSE(fs::exists(out));
    else EXPECT_EQ(testing_support::read_file(out), before);
    std::error_code ec;
    // Besides OUT, only .flc inputs may lie in the folder, so a leftover working file fails here.
    // With the error code, a folder that cannot be listed counts as having no entries instead of
    // throwing.
    for (const auto& e : fs::directory_iterator(dir, ec))
        EXPECT_TRUE(e.path() == out || e.path().extension() == ".flc") << "left behind: " << e.path();
}

TEST_F(FlcExport, AFileThatDoesNotPlayLeavesOutAsItWas) {
    const std::string dir = testing_support::temp_dir();
    const std::vector<uint8_t> before = {'o', 'l', 'd'};
    const std::string out = testing_support::write_file(dir + "/out.gif", before);
    ToolRun r = flcexport({dir + "/missing.flc", out});
    // A file that cannot be opened ends with 10, the player's own code, and its message is on
    // standard output, unlike the tool's other errors.
    EXPECT_EQ(r.code, 10);
    EXPECT_NE(r.output.find("Error opening file \"" + dir + "/missing.flc\".\n"), std::string::npos) << r.output;
    expect_untouched(dir, out, before);

    // the header's size runs past the end of the file
    FlicWriter w(FLC_ID, 8, 8, 0);
    w.frame({{BLACK, {}}});
    w.finish();
    // The first four bytes of the header are the size of the file. They are overwritten after
    // finish, so that the rest of the file stays valid and the size is the one thing wrong.
    w.put_u32(0, 100000);
    const std::string short_file = testing_support::write_file(dir + "/short.flc", w.bytes);
    // what it holds is exported, from memory as from disk, and said damaged
    for (bool from_disk : {false, true}) {
        r = from_disk ? flcexport({short_file, out, "-d"}) : flcexport({short_file, out});
        // Code 1 here means exported but damaged: OUT is replaced with the one picture that could
        // be read, and the number of bytes reported is the header's size less the real one.
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.errors.substr(0, r.errors.find('\n') + 1), "flcexport: " + short_file + ": the file is " +
                                std::to_string(100000 - fs::file_size(short_file)) +
                                " bytes shorter than its header says\n");
        EXPECT_EQ(read_output(out).frames.size(), 1u);
        // The old content is put back so that the second round, from disk, starts from the same
        // state as the first.
        testing_support::write_file(out, before);
    }

    // only a prefix frame: no picture at all
    FlicWriter empty(FLC_ID, 8, 8, 0);
    // A frame chunk of type 0xF100 carries settings and no picture, so the first pass ends without
    // anything to export and OUT is not created.
    empty.begin_frame(0xF100);
    empty.end_frame();
    const std::string nothing = testing_support::write_file(dir + "/nothing.flc", empty.finish(false));
    const std::string out2 = dir + "/none.webp";
    r = flcexport({nothing, out2});
    EXPECT_EQ(r.code, 10);
    EXPECT_NE(r.errors.find("flcexport: no picture in the first pass of " + nothing), std::string::npos) << r.errors;
    EXPECT_FALSE(fs::exists(out2));
}

TEST_F(FlcExport, AnOutputFolderThatCannotBeWrittenTo) {
    const std::string dir = testing_support::temp_dir();
    const std::string file = testing_support::write_file(dir + "/a.flc", animation(FLC_ID, 70, 2));
    // The first folder does not exist, and the second path uses a plain file as if it were a
    // folder. Both must give the same kind of message and code 1.
    for (const std::string& out : {dir + "/no/such/folder/x.gif", dir + "/a.flc/x.webp"}) {
        const ToolRun r = flcexport({file, out});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.errors.find("flcexport: cannot write " + out + ": "), std::string::npos) << r.errors;
    }
    expect_untouched(dir, dir + "/x.gif", {});
    // an OUT that is a folder is told before anything is played: even a
    // file that does not play gets that answer
    const std::string folder = dir + "/folder.gif";
    fs::create_directory(folder);
    // The second input does not exist, yet the answer is the same and standard output stays empty,
    // which shows that the check of OUT comes before the input is opened.
    for (const std::string& in : {file, dir + "/missing.flc"}) {
        const ToolRun r = flcexport({in, folder});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errors, "flcexport: cannot write " + folder + ": it is a folder\n");
    }
    EXPECT_TRUE(fs::is_empty(folder));
}

// A large animation of noise, which no encoder can make small.
std::vector<uint8_t> noise_animation() {
    // The fixed seed makes the file the same on every run. The upper byte of each generated number
    // becomes a pixel, and six pictures of 64,000 such pixels are far more than the 64 KB limit of
    // the test below can take.
    const int w = 320, h = 200;
    FlicAnimation anim(FLC_ID, w, h, 40);
    uint32_t seed = 1;
    for (int f = 0; f < 6; ++f) {
        std::vector<uint8_t> px(w * h), pal(768);
        for (auto& p : px) p = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
        for (int i = 0; i < 768; ++i) pal[i] = uint8_t(i * 7 + f);
        anim.add_picture(px, pal);
    }
    return anim.finish();
}

TEST_F(FlcExport, AFullDiskLeavesNoPartialFileAndOutAsItWas) {
    const std::string base = testing_support::temp_dir();
    const std::string file = testing_support::write_file(base + "/noise.flc", noise_animation());
    // a small file system when one can be made; otherwise a file size limit
    // on the tool, which fails its writes the same way
    std::string dir = base + "/small", prefix;
    fs::create_directories(dir);
    // Mounting needs privileges that an ordinary user lacks, so a failure here is no error but
    // selects the other way of running out of room.
    const bool mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0;
    // Going over the limit normally kills a process with SIGXFSZ. With the signal ignored, the
    // write returns an error instead, and the tool gets the chance to report it and clean up.
    if (!mounted) prefix = "trap '' XFSZ; ulimit -f 64; ";
    const std::vector<uint8_t> before(4000, 'k');
    for (const char* ext : {".gif", ".webp"}) {
        SCOPED_TRACE(mounted ? "64 KB file system" : "64 KB file size limit");
        const std::string out = testing_support::write_file(dir + "/out" + ext, before);
        const ToolRun r = flcexport({file, out}, prefix);
        EXPECT_EQ(r.code, 1) << r.output << r.errors;
        EXPECT_NE(r.errors.find("flcexport: cannot write " + out + ": "), std::string::npos) << r.errors;
        // Which text appears depends on the setup: the full file system gives the first, the size
        // limit the second.
        EXPECT_TRUE(r.errors.find("No space left on device") != std::string::npos ||
                    r.errors.find("File too large") != std::string::npos)
            << r.errors;
        expect_untouched(dir, out, before);
        // The old file is removed so that the second format has the whole of the small file system
        // to itself.
        fs::remove(out);
    }
    if (mounted) umount(dir.c_str());
}

// ---- the corpus ------------------------------------------------------------

std::vector<std::string> corpus_or_placeholder() {
    // An empty path stands for an absent corpus. It keeps one case in the suite, named "none",
    // which skips itself.
    std::vector<std::string> files = testing_support::corpus_files("flic");
    if (files.empty()) files.push_back("");
    return files;
}
// googletest allows letters, digits and underscores in a test name, so other characters become
// underscores. Two corpus files whose names differ in such characters alone would get the same
// name, which it refuses.
std::string test_name(const std::string& path) {
    std::string name = path.empty() ? "none" : path.substr(path.find_last_of('/') + 1);
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class CorpusExport : public FlcExport, public ::testing::WithParamInterface<std::string> {};

TEST_P(CorpusExport, EveryFrameIsFlcframesPictureInGifAndWebp) {
    if (GetParam().empty()) GTEST_SKIP() << "the shared corpus is not there";
    const std::string dir = testing_support::temp_dir();
    // from disk: a few files are shorter than their headers say
    int w = 0, h = 0;
    // The pictures are made once and serve both formats. They are played from disk like the
    // exports below, so a file that ends early gives the same pictures on both sides.
    const auto pictures = flcframes_pictures(GetParam(), true, &w, &h);
    for (const char* ext : {".gif", ".webp"}) {
        SCOPED_TRACE(ext);
        const std::string out = dir + "/out" + ext;
        const ToolRun r = flcexport({GetParam(), out, "-d"});
        // A shortened file may end with code 1, but only if the tool says so; its frames must
        // match all the same.
        const bool short_file = r.errors.find(" shorter than its header says") != std::string::npos;
        ASSERT_EQ(r.code, short_file ? 1 : 0) << r.output << r.errors;
        expect_frames_match(pictures, w, h, out);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusExport, ::testing::ValuesIn(corpus_or_placeholder()),
                         [](const auto& info) { return test_name(info.param); });

} // namespace
