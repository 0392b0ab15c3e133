// The frame export tool as a user runs it: the pictures it writes, its
// messages, and the files it refuses as the player does.
#include <gtest/gtest.h>


#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/dac_colour.h"
#include "flc/flc_format.h"
#include "support/test_support.h"
#include "tools/flic_writer.h"
#include "tools/png_io.h"

namespace fs = std::filesystem;
using namespace flc;

namespace {

// Runs the built flcframes through a shell and checks what a user would get: exit code, messages,
// PNG files and timing.tsv. The input files are built in memory with FlicAnimation or FlicWriter,
// some then patched to make a header disagree with its content, and written to a temporary folder.
// flcframes() captures both output streams together, while flcframes_errors() keeps standard error
// alone for tests that compare whole messages. Pictures are compared with colours that
// expected_rgb() works out from the source pixels and palettes, not with stored images.
const std::string tool = std::string(BUILD_DIR) + "/tools/flcframes";

// The exit code starts at -1, so a result that was not filled in cannot pass for a success.
struct ToolRun {
    int code = -1;
    std::string output;
};

ToolRun flcframes(const std::vector<std::string>& args) {
    // Single quotes keep spaces and shell characters in a path literal; an argument must therefore
    // hold no single quote itself.
    std::string command = "'" + tool + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    // Standard error is joined to standard output, so a test can look for a message without
    // knowing its stream. Input comes from /dev/null, so the tool cannot wait on the terminal.
    command += " 2>&1 </dev/null";
    const testing_support::ShellRun run = testing_support::run_shell(command);
    ToolRun r;
    r.output = run.out;
    r.code = testing_support::exit_code(run.status);
    return r;
}

// Standard error alone, standard output thrown away.
ToolRun flcframes_errors(const std::vector<std::string>& args) {
    std::string command = "'" + tool + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    // The order of redirections matters: 2>&1 first points standard error at the captured stream,
    // then only standard output is sent to /dev/null. The other way round both would be lost.
    const testing_support::ShellRun run = testing_support::run_shell(command + " 2>&1 >/dev/null </dev/null");
    return {testing_support::exit_code(run.status), run.out};
}

class FlcFrames : public ::testing::Test {
  protected:
    // GTEST_SKIP in SetUp keeps the test body from running, so a build without the tool reports
    // skipped tests and not failures.
    void SetUp() override {
        if (!fs::exists(tool)) GTEST_SKIP() << "flcframes is not built";
    }
};

// Three pictures of an odd size, each with its own palette, and what a PNG
// of each should hold: the DAC's 6 bits of every colour shown as 8 bits.
struct Animation {
    // Source pixels, one palette index a byte, and 768-byte palettes; the same index in both
    // vectors belongs to the same picture.
    std::vector<std::vector<uint8_t>> pictures, palettes;
    std::vector<uint8_t> file;
};
// The unit of speed depends on id: the timing test below passes 3 seventieths of a second for an
// FLI file and 125 milliseconds for an FLC file.
Animation make_animation(uint16_t id, uint32_t speed = 70) {
    const int w = 13, h = 7;
    Animation a;
    FlicAnimation anim(id, w, h, speed);
    for (int f = 0; f < 3; ++f) {
        std::vector<uint8_t> px(w * h), pal(768);
        // Each picture uses its own five indices, 0 to 4, 10 to 14 and 20 to 24, so pictures taken
        // in the wrong order show up. For f = 1 and i = 14, column 1 of row 1, the value is (1 +
        // 1) % 5 + 10 = 12.
        for (int i = 0; i < w * h; ++i) px[i] = uint8_t((i % w + f * (i / w)) % 5 + 10 * f);
        // Steps of 37 spread the values over all 8 bits, low bits included, so the reduction to 6
        // bits makes a difference; f * 91 shifts the whole palette from picture to picture.
        for (int i = 0; i < 768; ++i) pal[i] = uint8_t((i * 37 + f * 91) & 255);
        anim.add_picture(px, pal);
        a.pictures.push_back(px);
        a.palettes.push_back(pal);
    }
    // finish() without an argument also writes the ring frame, which is why three pictures here
    // come out as four.
    a.file = anim.finish();
    return a;
}
// an FLI file's COLOR_64 holds the nearest 6-bit value, the DAC takes the
// upper six bits of an FLC file's 8-bit one
std::vector<uint8_t> expected_rgb(const std::vector<uint8_t>& px, const std::vector<uint8_t>& pal, bool fli) {
    std::vector<uint8_t> rgb;
    for (uint8_t i : px)
        for (int k = 0; k < 3; ++k) {
            uint8_t six = fli ? base::nearest_dac(pal[3 * i + k]) : uint8_t(pal[3 * i + k] >> 2);
            // The top two of the six bits are repeated at the bottom, so the full range is
            // reached: 63 becomes 252 | 3 = 255 and 0 stays 0. An FLC value of 200 becomes 50,
            // then 200 | 3 = 203.
            rgb.push_back(uint8_t((six << 2) | (six >> 4)));
        }
    return rgb;
}

// One combination of file type and reading method; from_disk adds the -d option, and both methods
// must give the same pictures.
struct Mode {
    uint16_t id;
    bool from_disk;
};
class FlcFramesPictures : public FlcFrames, public ::testing::WithParamInterface<Mode> {};

TEST_P(FlcFramesPictures, OnePngPerPictureOfTheFirstPass) {
    const Mode m = GetParam();
    Animation a = make_animation(m.id);
    std::string file = testing_support::write_file("anim.flc", a.file);
    std::string out = testing_support::temp_dir() + "/pictures";
    std::vector<std::string> args = {file, out};
    if (m.from_disk) args.push_back("-d");
    ToolRun r = flcframes(args);
    // ASSERT and not EXPECT: after a failed run the checks of the pictures would only add noise.
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("flcframes: 4 pictures of 13 x 7 written to " + out +
                            "; 0004.png is the ring frame's return to the first\n"),
              std::string::npos)
        << r.output;
    // three pictures and the ring frame, which brings back the first
    for (int n = 1; n <= 4; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "/%04d.png", n);
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(read_png_rgb(out + name, &w, &h, &rgb)) << name;
        EXPECT_EQ(w, 13);
        EXPECT_EQ(h, 7);
        // Picture 4 is the ring frame and must equal source picture 0; the others map from the
        // 1-based file name to the 0-based index.
        int f = n == 4 ? 0 : n - 1;
        EXPECT_EQ(rgb, expected_rgb(a.pictures[f], a.palettes[f], m.id == FLI_ID)) << name;
    }
    // A fifth file would mean that the tool went on into a second pass of the animation.
    EXPECT_FALSE(fs::exists(out + "/0005.png"));
}

INSTANTIATE_TEST_SUITE_P(Modes, FlcFramesPictures,
                         ::testing::Values(Mode{FLC_ID, false}, Mode{FLC_ID, true}, Mode{FLI_ID, false},
                                           Mode{FLI_ID, true}));

TEST_F(FlcFrames, DashDecodesAndWritesNothing) {
    std::string dir = testing_support::temp_dir();
    std::string file = testing_support::write_file(dir + "/anim.flc", make_animation(FLC_ID).file);
    ToolRun r = flcframes({file, "-"});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("flcframes: 4 pictures of 13 x 7 decoded\n"), std::string::npos) << r.output;
    // The dash must not be taken for a folder name in the working directory.
    EXPECT_FALSE(fs::exists("-"));
    // The count of entries is 1, the input file itself, so nothing was written beside it either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(FlcFrames, OtherFramesAreReportedOrSteppedOverAsThePlayerDoes) {
    FlicWriter w(FLC_ID, 4, 2, 0);
    w.begin_frame(0xF100); // a prefix frame: stepped over silently
    w.end_frame();
    w.frame({{BLACK, {}}});
    w.begin_frame(0x1234);
    // Four bytes of content after the 16-byte frame header give the size of 20 in the message
    // expected below.
    w.raw(std::vector<uint8_t>(4, 0));
    w.end_frame();
    w.frame({{BLACK, {}}});
    // false leaves out the ring frame, so the two BLACK frames are the only pictures.
    std::vector<uint8_t> bytes = w.finish(false);
    std::string out = testing_support::temp_dir();
    ToolRun r = flcframes({testing_support::write_file("hunks.flc", bytes), out});
    ASSERT_EQ(r.code, 0) << r.output;
    // Index 2 is the 1234 frame: the prefix frame is 0 and the first BLACK frame 1, since the
    // writer's offsets count frames of every type.
    const uint32_t odd = w.frame_offsets[2];
    EXPECT_NE(r.output.find("Offset " + std::to_string(odd) + ", unknown hunk 1234, size 20\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("flcframes: 2 pictures of 4 x 2"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(out + "/0002.png"));
    EXPECT_FALSE(fs::exists(out + "/0003.png"));
}

// One file that must be refused. The message may hold %s for the path, which is not known until
// the test has made its temporary folder.
struct Refused {
    std::string name;
    std::vector<uint8_t> bytes; // empty: no such file
    std::string message;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

// Despite the name, the file also holds a BLACK frame, so a refusal comes from the header values
// and not from missing frames. A nonzero size replaces the file size in the header's first four
// bytes without changing the real length; 0 leaves the size that the writer put there.
std::vector<uint8_t> header_only(uint16_t id, uint16_t w, uint16_t h, uint32_t size = 0) {
    FlicWriter writer(id, w, h, 0);
    writer.frame({{BLACK, {}}});
    std::vector<uint8_t> bytes = writer.finish();
    // The copy is taken again after the patch, because the earlier one still holds the old size.
    if (size) writer.put_u32(0, size), bytes = writer.bytes;
    return bytes;
}

class FlcFramesRefuses : public FlcFrames, public ::testing::WithParamInterface<Refused> {};

TEST_P(FlcFramesRefuses, WithThePlayersMessage) {
    const Refused& c = GetParam();
    std::string dir = testing_support::temp_dir();
    std::string file = dir + "/in.flc";
    // With no bytes the file is not created, which is the case of the missing file.
    if (!c.bytes.empty()) testing_support::write_file(file, c.bytes);
    std::string message = c.message;
    if (message.find("%s") != std::string::npos) message.replace(message.find("%s"), 2, file);
    ToolRun r = flcframes({file, dir + "/out"});
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir + "/out")) << "no folder for a file that does not play";
}

INSTANTIATE_TEST_SUITE_P(
    Files, FlcFramesRefuses,
    ::testing::Values(Refused{"Missing", {}, "Error opening file \"%s\".\n"},
                      Refused{"ShortHeader", std::vector<uint8_t>(127, 0), "Error reading header.\n"},
                      Refused{"NotFlic", header_only(0xAF13, 320, 200), "Not a valid FLC file.\n"},
                      Refused{"TooWide", header_only(FLC_ID, 1281, 1024), "Frame size too large (1281 x 1024).\n"},
                      Refused{"NoPicture", header_only(FLC_ID, 0, 200), "Error allocating frame buffer (0 bytes).\n"}),
    [](const auto& info) { return info.param.name; });

// What a short file holds is read, from memory as from disk, with the one
// damage line, and the exit code says damaged.
TEST_F(FlcFrames, FileShorterThanItsHeaderGivesWhatItHolds) {
    std::string dir = testing_support::temp_dir();
    std::string file = testing_support::write_file(dir + "/in.flc", header_only(FLC_ID, 8, 8, 100000));
    // The real length is measured, so the expected shortfall, 100000 minus this, holds even if the
    // writer's output changes.
    const size_t have = fs::file_size(file);
    for (bool from_disk : {false, true}) {
        SCOPED_TRACE(from_disk ? "-d" : "from memory");
        // Without this the second round could pass on the files that the first one left.
        fs::remove_all(dir + "/out");
        std::vector<std::string> args = {file, dir + "/out"};
        if (from_disk) args.push_back("-d");
        const ToolRun errors = flcframes_errors(args);
        EXPECT_EQ(errors.code, 1);
        // The whole of standard error is compared, so a second warning or a repeated one fails the
        // test.
        EXPECT_EQ(errors.output, "flcframes: " + file + ": the file is " + std::to_string(100000 - have) +
                                     " bytes shorter than its header says\n");
        EXPECT_TRUE(fs::exists(dir + "/out/0001.png"));
        EXPECT_TRUE(fs::exists(dir + "/out/timing.tsv"));
    }
}

// The tool must tell a wrong command line, exit code 2, from a damaged or unreadable file, which
// gives 1 elsewhere in these tests.
TEST_F(FlcFrames, ACommandLineItCannotUseGetsTheReasonThenTheUsage) {
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } wrong[] = {
        {{}, "FILE and OUTDIR are missing"},
        {{"a.flc"}, "OUTDIR is missing"},
        {{"a.flc", "out", "more"}, "more: one argument too many; FILE and OUTDIR are all it takes"},
        {{"a.flc", "out", "-q"}, "-q: no such option"},
        {{"--thumbnail=128", "a.flc"}, "OUT.png is missing"},
        {{"--thumbnail=0", "a.flc", "t.png"}, "--thumbnail=0: the size must be 1 to 65535 pixels"},
        {{"--thumbnail=big", "a.flc", "t.png"}, "--thumbnail=big: the size must be 1 to 65535 pixels"},
    };
    for (const auto& w : wrong) {
        SCOPED_TRACE(w.reason);
        const ToolRun r = flcframes_errors(w.args);
        EXPECT_EQ(r.code, 2);
        // rfind with position 0 matches only at the very start, so the reason has to come first
        // and the usage right after it.
        EXPECT_EQ(r.output.rfind("flcframes: " + w.reason + "\nUsage:  flcframes FILE OUTDIR [-d] [--indexed]\n", 0), 0u) << r.output;
    }
}

TEST_F(FlcFrames, OnePictureInTheSingular) {
    std::string dir = testing_support::temp_dir();
    // one frame and no ring frame after it: one picture
    FlicWriter w(FLC_ID, 5, 3, 70);
    w.frame({{BLACK, {}}});
    const std::string file = testing_support::write_file(dir + "/one.flc", w.finish(false));
    const ToolRun r = flcframes({file, "-"});
    // The leading newline requires the message to begin a line of its own, after other output.
    EXPECT_NE(r.output.find("\nflcframes: 1 picture of 5 x 3 decoded\n"), std::string::npos) << r.output;
}

TEST_F(FlcFrames, HelpAndVersion) {
    ToolRun r = flcframes({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.output.find("Usage:  flcframes FILE OUTDIR [-d]"), std::string::npos) << r.output;
    r = flcframes({"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output.rfind("flcframes ", 0), 0u) << r.output;
}

using testing_support::read_text;

// The expected columns are differences of rounded running totals. For 3/70 s the totals 42.86,
// 85.71, 128.57 and 171.43 round to 43, 86, 129 and 171, giving 43, 43, 43, 42. At 125 ms the
// player waits two ticks, 109.86 ms, with totals of 110, 220, 330 and 439, so its last entry is
// 109.
TEST_F(FlcFrames, TheTimingOfEveryPictureBesideThePictures) {
    struct Case {
        uint16_t id;
        uint32_t speed;
        std::string table;
    };
    // 3/70 s is 42.86 ms, a tick 54.93 ms; whole milliseconds whose running
    // total stays within half of one of the exact time
    const Case cases[] = {
        {FLI_ID, 3,
         "picture\tfile_ms\tplayer_ms\tkind\n0001.png\t43\t55\tframe\n0002.png\t43\t55\tframe\n"
         "0003.png\t43\t55\tframe\n0004.png\t42\t55\tring\n"},
        {FLC_ID, 125,
         "picture\tfile_ms\tplayer_ms\tkind\n0001.png\t125\t110\tframe\n0002.png\t125\t110\tframe\n"
         "0003.png\t125\t110\tframe\n0004.png\t125\t109\tring\n"},
    };
    for (const Case& c : cases) {
        Animation a = make_animation(c.id, c.speed);
        std::string out = testing_support::temp_dir();
        ToolRun r = flcframes({testing_support::write_file("t.flc", a.file), out});
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(read_text(out + "/timing.tsv"), c.table);
    }
}

// Only a last picture that is one more than the header's frames and shows
// the first again is the ring frame's return.
TEST_F(FlcFrames, TheRingFramesReturnIsKnownOnlyWhereItIsOne) {
    const int w = 4, h = 2;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    // three pictures whose last is the first again, with no ring frame
    FlicWriter no_ring(FLC_ID, w, h, 70);
    // Colours 1, 2, 1: each picture is filled with one index, and its palette sets only that
    // entry's red, so pictures one and three are equal in pixels and palette alike.
    for (uint8_t c : {1, 2, 1}) {
        const std::vector<uint8_t> px(w * h, c);
        std::vector<uint8_t> pal(768, 0);
        pal[3 * c] = 200;
        no_ring.frame({{COLOR_256, encode_palette_packets({{0, pal}})}, {BYTE_RUN, encode_byte_run(px.data(), w, h)}});
    }
    no_ring.finish(false);
    // Offset 6 is the header's frame count. With 3 there, the third picture is not one more than
    // the count, so its likeness to the first must not make it a ring frame. The patch follows
    // finish() so that it has the last word.
    no_ring.put_u16(6, 3); // the header counts every frame
    const Case cases[] = {{"no ring frame", no_ring.bytes}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = testing_support::temp_dir() + "/f";
        const ToolRun r = flcframes({testing_support::write_file("r.flc", c.file), out});
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(r.output.find("ring frame"), std::string::npos) << r.output;
        EXPECT_EQ(read_text(out + "/timing.tsv").find("ring"), std::string::npos);
    }
}

TEST_F(FlcFrames, AnEarlierRunsPicturesAndTableAreReplacedAndNothingElse) {
    std::string out = testing_support::temp_dir();
    // Names of four or more digits count as pictures of an earlier run. Two digits, a leading
    // letter or another extension do not, and those files must survive.
    for (const char* name : {"/0003.png", "/0007.png", "/12345.png", "/timing.tsv", "/12.png", "/notes.txt", "/a0001.png"})
        testing_support::write_file(out + name, {'o', 'l', 'd'});
    fs::create_directories(out + "/0009.png"); // a folder is not a picture
    ToolRun r = flcframes({testing_support::write_file("anim.flc", make_animation(FLC_ID).file), out});
    ASSERT_EQ(r.code, 0) << r.output;
    // This run writes only 0001 to 0004, so these two can vanish only by being removed, not by
    // being overwritten.
    for (const char* gone : {"/0007.png", "/12345.png"}) EXPECT_FALSE(fs::exists(out + gone)) << gone;
    for (const char* kept : {"/12.png", "/notes.txt", "/a0001.png", "/0009.png"})
        EXPECT_TRUE(fs::exists(out + kept)) << kept;
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    // The old content was the three letters of "old", which is no PNG, so a successful read proves
    // that the file was replaced.
    EXPECT_TRUE(read_png_rgb(out + "/0003.png", &w, &h, &rgb)) << "the picture of this run";
    EXPECT_EQ(read_text(out + "/timing.tsv").substr(0, 8), "picture\t");
}

} // namespace
