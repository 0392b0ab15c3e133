// flcmake as a user runs it: pictures in, a FLIC file out that flcframes
// (the player's own decoding) and ffmpeg turn back into the same pictures;
// the chunks it chooses, the timing of a GIF, and every refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/dac_colour.h"
#include "project/version.h"
#include "support/test_support.h"
#include "tools/byte_sink.h"
#include "tools/flcmake_chunks.h"
#include "tools/flcmake_input.h"
#include "tools/flcmake_timing.h"
#include "tools/flic_writer.h"
#include "tools/gif_writer.h"
#include "tools/png_io.h"
#include "tools/png_palette.h"
#include "tools/webp_writer.h"

namespace fs = std::filesystem;
using testing_support::read_file;

namespace {

// The trailing slash lets a tool's name be appended as it stands, both to run it and, in SetUp, to
// ask whether it has been built.
const std::string tools_dir = std::string(BUILD_DIR) + "/tools/";

using testing_support::ToolRun;

ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args) {
    return testing_support::run_tool(tools_dir + tool, args);
}

// One picture of a fixture: indices and the 6-bit DAC colours they show.
struct Frame {
    // One palette index a pixel, row after row: pixel (x, y) sits at y * width + x, and the size
    // has to be width * height.
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> dac; // 768 components, 0 to 63
};

// Converts component by component, keeping length and order. A PNG palette holds 8-bit values, so
// write_pictures stores this form and the round trip compares the palettes it gets back with it.
std::vector<uint8_t> dac_as_8bit(const std::vector<uint8_t>& dac) {
    std::vector<uint8_t> out(dac.size());
    for (size_t i = 0; i < dac.size(); ++i) out[i] = base::dac_to_8bit(dac[i]);
    return out;
}

// Component i is (7 * i + 13 * seed) mod 64, so seed 1 starts entry 0 with 13, 20, 27. The pattern
// repeats after 64 entries: entries 1 and 65 show the same colour, and only a comparison of
// indices can tell them apart.
std::vector<uint8_t> some_dac(int seed) {
    std::vector<uint8_t> dac(768);
    for (int i = 0; i < 768; ++i) dac[size_t(i)] = uint8_t((i * 7 + seed * 13) % 64);
    return dac;
}

// Looks up each pixel's entry and appends its three components, which gives 3 * width * height
// bytes in the order of ffmpeg's rgb24 output. Two indices of equal colour give equal bytes, so a
// comparison made this way does not depend on which entry a colour was given.
std::vector<uint8_t> rgb_of(const Frame& f) {
    std::vector<uint8_t> rgb;
    for (uint8_t p : f.pixels)
        for (int c = 0; c < 3; ++c) rgb.push_back(base::dac_to_8bit(f.dac[size_t(3 * p + c)]));
    return rgb;
}

// Chunk types frame by frame, and the header fields, as the file holds them.
struct FileLayout {
    // These stay zero when the file is too short to hold a header, so a check of the id or the
    // frame count then fails instead of reading past the end.
    uint16_t id = 0, frames = 0, width = 0, height = 0, depth = 0, aspect_x = 0, aspect_y = 0;
    uint32_t size = 0, speed = 0, oframe1 = 0, oframe2 = 0, creator = 0, updater = 0;
    // Byte offsets from the start of the file. The ring frame is listed too, so a file with a ring
    // has one more offset than its header counts frames.
    std::vector<uint32_t> frame_offsets;
    // Runs parallel to frame_offsets. Each size includes the chunk's own 6-byte header, which is
    // why the expected sizes in the tests begin with 6.
    std::vector<std::vector<std::pair<uint16_t, uint32_t>>> chunks; // (type, size) of each frame
};

// Reads the 128-byte header at fixed offsets, then walks the frames by their own size fields
// rather than by the header's count. That is how a ring frame, which the header leaves out, still
// turns up in the lists.
FileLayout layout_of(const std::vector<uint8_t>& b) {
    // Values are little-endian: bytes 12 AF read as 0xAF12. Neither lambda checks bounds, so the
    // length has to be tested before each use, as the early return and the loop conditions do.
    auto u16 = [&](size_t at) { return uint16_t(b[at] | b[at + 1] << 8); };
    auto u32 = [&](size_t at) { return uint32_t(u16(at) | uint32_t(u16(at + 2)) << 16); };
    FileLayout l;
    if (b.size() < 128) return l;
    l.size = u32(0);
    l.id = u16(4);
    l.frames = u16(6);
    l.width = u16(8);
    l.height = u16(10);
    l.depth = u16(12);
    l.speed = u32(16);
    l.creator = u32(26);
    l.updater = u32(34);
    l.aspect_x = u16(38);
    l.aspect_y = u16(40);
    l.oframe1 = u32(80);
    l.oframe2 = u32(84);
    for (size_t at = 128; at + 16 <= b.size();) {
        const uint32_t size = u32(at);
        // A frame shorter than its own 16-byte header, or one running past the end, ends the walk.
        // A size of zero would otherwise keep the loop at the same offset for ever. The frames
        // found so far are kept, so damage shows as a wrong count.
        if (size < 16 || at + size > b.size()) break;
        l.frame_offsets.push_back(uint32_t(at));
        std::vector<std::pair<uint16_t, uint32_t>> chunks;
        // Chunks begin after the frame's 16-byte header, whose field at offset 6 gives their
        // number. The second condition keeps each 6-byte chunk header inside the frame even if
        // that number is too high.
        for (size_t c = at + 16, n = 0; n < u16(at + 6) && c + 6 <= at + size; ++n) {
            chunks.emplace_back(u16(c + 4), u32(c));
            c += u32(c);
        }
        l.chunks.push_back(chunks);
        at += size;
    }
    return l;
}

// The fixture written as palette PNGs, in a folder of its own.
std::vector<std::string> write_pictures(const std::string& dir, const std::vector<Frame>& frames, int w, int h) {
    std::vector<std::string> names;
    fs::create_directories(dir);
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::string name = dir + "/in" + std::to_string(i + 1) + ".png";
        EXPECT_TRUE(write_png_palette(name, w, h, frames[i].pixels, dac_as_8bit(frames[i].dac)));
        names.push_back(name);
    }
    return names;
}

// The pictures flcframes --indexed gets from a file.
std::vector<flcmake::Picture> pictures_back(const std::string& file, const std::string& dir) {
    const ToolRun r = run_tool("flcframes", {file, dir, "--indexed"});
    EXPECT_EQ(r.code, 0) << r.out;
    flcmake::Input back;
    for (int n = 1;; ++n) {
        // A slash, up to ten digits, ".png" and the closing zero make 16 bytes, enough for any
        // positive int.
        char name[16];
        std::snprintf(name, sizeof name, "/%04d.png", n);
        // The first missing number ends the list. The folder should therefore be fresh, since
        // leftovers of a longer run would be read as further pictures.
        if (!fs::exists(dir + name)) break;
        std::string why;
        EXPECT_TRUE(flcmake::read_png(dir + name, back, why)) << why;
    }
    return back.pictures;
}

// Gives each test a folder of its own, so that tests can use the same file names, such as out.flc,
// without meeting each other's output.
class FlcMake : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a build without these tools reports
        // skipped tests and not failures.
        if (!fs::exists(tools_dir + "flcmake") || !fs::exists(tools_dir + "flcframes"))
            GTEST_SKIP() << "flcmake or flcframes is not built";
        // For a parameterised test the name holds a slash, as in PicturesComeBackTheSame/still, so
        // this can be a nested path and needs create_directories.
        dir = testing_support::temp_dir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
    }
    std::string dir;
};

// ---- round trips -------------------------------------------------------------

struct RoundTrip {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // and underscores, as GoogleTest demands.
    const char* name;
    int width, height;
    // Chooses the file extension, the unit of the speed given (1/70 s or ms) and the chunk types
    // that are allowed.
    bool fli;
    std::vector<Frame> frames;
};

// x / 3 makes short runs and (x * y) % 7 breaks them up, so rows hold both repeats and literals.
// The sum is at most 199 + 6 = 205 and fits a byte. With seed 4, pixel (10, 20) is 3 + 100 + 4 =
// 107, plus 200 % 7 = 4, which makes 111.
Frame plain(int w, int h, int seed) {
    Frame f;
    f.dac = some_dac(seed);
    f.pixels.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f.pixels[size_t(y * w + x)] = uint8_t((x / 3 + y * 5 + seed) % 200 + (x * y) % 7);
    return f;
}

std::vector<RoundTrip> round_trips() {
    std::vector<RoundTrip> cases;
    cases.push_back({"still", 24, 10, false, {plain(24, 10, 1)}});
    {
        // the indices stay, entries 1 to 8 rotate
        RoundTrip c{"palette_cycle", 16, 16, false, {}};
        Frame f = plain(16, 16, 2);
        // The frame is stored before its palette is turned, so the first picture has the unturned
        // palette and the fourth has been turned three times.
        for (int step = 0; step < 4; ++step) {
            c.frames.push_back(f);
            for (int c3 = 0; c3 < 3; ++c3) {
                // Entry 1 has to be saved before the loop overwrites it. Entries 1 to 7 then take
                // their right neighbour's colour and the old entry 1 goes into entry 8, at
                // component 24.
                const uint8_t first = f.dac[size_t(3 + c3)];
                for (int e = 1; e < 8; ++e) f.dac[size_t(3 * e + c3)] = f.dac[size_t(3 * (e + 1) + c3)];
                f.dac[size_t(24 + c3)] = first;
            }
        }
        cases.push_back(c);
    }
    {
        RoundTrip c{"scrolling", 40, 30, false, {}};
        // The strip is 47 wide and each picture is a 40-wide window into it. The last window
        // starts at 5 and ends at column 44, so no read crosses into the next row.
        const Frame base = plain(41 + 6, 30, 3);
        for (int shift = 0; shift < 6; ++shift) {
            Frame f{{}, base.dac};
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) f.pixels.push_back(base.pixels[size_t(y * 47 + x + shift)]);
            c.frames.push_back(f);
        }
        cases.push_back(c);
    }
    {
        RoundTrip c{"one_pixel", 64, 64, false, {plain(64, 64, 4)}};
        c.frames.push_back(c.frames[0]);
        // An exclusive or with a value other than zero is sure to change the pixel: here 111
        // becomes 58 at column 10 of row 20.
        c.frames[1].pixels[size_t(20 * 64 + 10)] ^= 0x55;
        cases.push_back(c);
    }
    {
        // odd width: changes in the last column alone, with the columns
        // before it, and in every column of a row
        RoundTrip c{"odd_width", 33, 7, false, {plain(33, 7, 5)}};
        Frame f = c.frames[0];
        // With 33 columns a row is 16 words and one byte over. Column 32 is that byte, which a
        // delta made of words cannot reach with a whole word.
        f.pixels[size_t(3 * 33 + 32)] ^= 1;
        c.frames.push_back(f);
        // Columns 28 to 32 are two words and the odd byte. The changes pile up in f, so each
        // picture differs from the one before it only by its own step.
        for (int y = 0; y < 7; ++y)
            for (int x = 28; x < 33; ++x) f.pixels[size_t(y * 33 + x)] = uint8_t(x + y);
        c.frames.push_back(f);
        for (int x = 0; x < 33; ++x) f.pixels[size_t(5 * 33 + x)] = uint8_t(200 - x);
        c.frames.push_back(f);
        cases.push_back(c);
    }
    {
        // A row of one pixel holds no whole word at all, so the odd last byte is the entire row.
        RoundTrip c{"one_column", 1, 5, false, {plain(1, 5, 6)}};
        c.frames.push_back(plain(1, 5, 7));
        cases.push_back(c);
    }
    {
        // a .fli: 6-bit palette chunks and byte deltas; a black picture,
        // a scattered change, the first picture again
        RoundTrip c{"fli", 320, 200, true, {plain(320, 200, 8)}};
        // The pixels are all index 0, but some_dac(9) gives that entry the components 53, 60, 3.
        // It is the index that would permit a BLACK chunk, and the test below checks that none is
        // written.
        Frame black{std::vector<uint8_t>(320 * 200, 0), some_dac(9)};
        c.frames.push_back(black);
        Frame dots = black;
        // 7919 shares no factor with 64000, so the 900 dots land on 900 different pixels. Their
        // values run from 1 to 251 and never 0, so each dot is a real change from the black
        // picture.
        for (int i = 0; i < 900; ++i) dots.pixels[size_t((i * 7919) % (320 * 200))] = uint8_t(i % 251 + 1);
        c.frames.push_back(dots);
        // With the first picture also last, the ring frame that follows has nothing to change, and
        // it must still decode to a picture.
        c.frames.push_back(c.frames[0]);
        cases.push_back(c);
    }
    return cases;
}

class FlcMakeRoundTrip : public FlcMake, public ::testing::WithParamInterface<RoundTrip> {};

// The pictures come back with their indices and palettes, the ring frame
// brings back the first, and ffmpeg shows the same colours.
TEST_P(FlcMakeRoundTrip, PicturesComeBackTheSame) {
    const RoundTrip& c = GetParam();
    const std::string out = dir + (c.fli ? "/out.fli" : "/out.flc");
    std::vector<std::string> args{out};
    for (const std::string& n : write_pictures(dir + "/in", c.frames, c.width, c.height)) args.push_back(n);
    args.push_back("--speed=" + std::string(c.fli ? "4" : "50"));
    const ToolRun made = run_tool("flcmake", args);
    ASSERT_EQ(made.code, 0) << made.err;
    // None of these fixtures should cause a warning, so error output counts as a failure even when
    // the exit code is 0.
    EXPECT_EQ(made.err, "");

    const std::vector<flcmake::Picture> back = pictures_back(out, dir + "/back");
    ASSERT_EQ(back.size(), c.frames.size() + 1) << "every picture and the ring frame's";
    // The loop runs one past the last fixture, and the remainder takes that step back to the
    // start: with 4 frames, picture 5 is compared with frame 0.
    for (size_t i = 0; i <= c.frames.size(); ++i) {
        const Frame& want = c.frames[i % c.frames.size()];
        EXPECT_EQ(back[i].pixels, want.pixels) << "picture " << i + 1;
        EXPECT_EQ(back[i].palette, dac_as_8bit(want.dac)) << "picture " << i + 1;
    }

    const FileLayout l = layout_of(read_file(out));
    EXPECT_EQ(l.frames, c.frames.size());
    EXPECT_EQ(l.speed, c.fli ? 4u : 50u);
    // Types 12, 15 and 16 may stand in either format. Type 11 is accepted in a .fli alone, types 4
    // and 7 in a .flc alone.
    for (const auto& frame : l.chunks)
        for (const auto& [type, size] : frame) {
            // no BLACK: some readers take it, at a frame's end, for a frame cut short
            if (c.fli) EXPECT_TRUE(type == 11 || type == 12 || type == 15 || type == 16) << type;
            else EXPECT_TRUE(type == 4 || type == 7 || type == 12 || type == 15 || type == 16) << type;
        }

    // ffmpeg is optional: without it the test ends here and rests on the checks already made.
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
    const std::string raw = dir + "/ffmpeg.rgb";
    // The passthrough mode writes each decoded frame once. Frames repeated or dropped to suit a
    // frame rate would upset the size and the offsets checked below.
    const int code = std::system(("ffmpeg -nostdin -v error -i " + testing_support::shell_quoted(out) +
                                  " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 " + testing_support::shell_quoted(raw))
                                     .c_str());
    ASSERT_EQ(testing_support::exit_code(code), 0);
    const std::vector<uint8_t> decoded = read_file(raw);
    const size_t picture_bytes = size_t(c.width) * size_t(c.height) * 3;
    // This has to stop the test on a mismatch, because std::equal below reads a whole picture at
    // each offset. For the still fixture a picture is 24 * 10 * 3 = 720 bytes, so 1440 are
    // expected with the ring frame.
    ASSERT_EQ(decoded.size(), picture_bytes * (c.frames.size() + 1));
    for (size_t i = 0; i <= c.frames.size(); ++i) {
        const std::vector<uint8_t> want = rgb_of(c.frames[i % c.frames.size()]);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), decoded.begin() + std::ptrdiff_t(i * picture_bytes)))
            << "ffmpeg decodes picture " << i + 1 << " otherwise";
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FlcMakeRoundTrip, ::testing::ValuesIn(round_trips()),
                         [](const ::testing::TestParamInfo<RoundTrip>& i) { return std::string(i.param.name); });

// ---- the chunks it chooses ------------------------------------------------------

TEST_F(FlcMake, HeaderFramesAndChunksOfAFile) {
    const int w = 64, h = 64;
    Frame a = plain(w, h, 4), b = a, c = a;
    b.pixels[size_t(20 * w + 10)] ^= 0x55;    // one pixel
    // c is copied only after b has been changed, so the step from b to c is empty while the step
    // from a to b is one pixel.
    c = b;                                   // no change at all
    Frame d = c;                             // colours alone
    // Component 30 is the first of entry 10. It goes from 6 to 7 here, and the remainder would
    // keep it within 6 bits if it stood at 63.
    d.dac[30] = uint8_t((d.dac[30] + 1) % 64);
    const std::string out = dir + "/out.flc";
    std::vector<std::string> args{out};
    for (const std::string& n : write_pictures(dir + "/in", {a, b, c, d}, w, h)) args.push_back(n);
    ASSERT_EQ(run_tool("flcmake", args).code, 0);
    const std::vector<uint8_t> bytes = read_file(out);
    const FileLayout l = layout_of(bytes);
    EXPECT_EQ(l.size, bytes.size());
    EXPECT_EQ(l.id, 0xAF12);
    EXPECT_EQ(l.frames, 4) << "without the ring frame";
    EXPECT_EQ(l.depth, 8);
    EXPECT_EQ(l.speed, 70u) << "the default delay";
    EXPECT_EQ(l.creator, 0u);
    EXPECT_EQ(l.updater, 0u);
    EXPECT_EQ(l.aspect_x, 1);
    EXPECT_EQ(l.aspect_y, 1);
    ASSERT_EQ(l.frame_offsets.size(), 5u);
    EXPECT_EQ(l.oframe1, 128u);
    // The ring frame already shows the first picture, so a repeat has to go on at the second
    // frame. Going back to the first would show that picture twice.
    EXPECT_EQ(l.oframe2, l.frame_offsets[1]);
    using Chunks = std::vector<std::pair<uint16_t, uint32_t>>;
    // the whole palette and the picture as runs
    ASSERT_EQ(l.chunks[0].size(), 2u);
    // The chunk's header, the packet count, one packet's skip and count bytes, and 256 entries of
    // 3 bytes: 778 in all.
    EXPECT_EQ(l.chunks[0][0], (std::pair<uint16_t, uint32_t>{4, 6 + 2 + 2 + 768}));
    EXPECT_EQ(l.chunks[0][1].first, 15);
    // one pixel, byte-wise (the word delta would take 16): first line, line
    // count, packet count, then skip 10 and a literal of one
    EXPECT_EQ(l.chunks[1], (Chunks{{12, 6 + 2 + 2 + 1 + 2 + 1}}));
    // an unchanged picture: one line of no packets, so that the frame takes
    // its time and every reader gives it a picture
    EXPECT_EQ(l.chunks[2], (Chunks{{7, 6 + 2 + 2}}));
    // entry 10 alone, then the same delta that changes nothing
    EXPECT_EQ(l.chunks[3], (Chunks{{4, 6 + 2 + 2 + 3}, {7, 6 + 2 + 2}}));
    // From d back to a both the colour of entry 10 and the one pixel differ, so the ring frame
    // needs the palette chunk of frame 4 and the pixel delta of frame 2 together.
    EXPECT_EQ(l.chunks[4], (Chunks{{4, 6 + 2 + 2 + 3}, {12, 6 + 2 + 2 + 1 + 2 + 1}})) << "the ring frame";
}

TEST_F(FlcMake, NoRingStartsEveryPassAtTheFirstFrame) {
    const std::string out = dir + "/out.fli";
    std::vector<std::string> args{out};
    for (const std::string& n : write_pictures(dir + "/in", {plain(320, 200, 1), plain(320, 200, 2)}, 320, 200))
        args.push_back(n);
    args.push_back("--no-ring");
    ASSERT_EQ(run_tool("flcmake", args).code, 0);
    const FileLayout l = layout_of(read_file(out));
    EXPECT_EQ(l.id, 0xAF11);
    EXPECT_EQ(l.speed, 5u) << "the default delay in 1/70 s";
    // Pixels of 6 to 5 make 320 x 200 fill a 4 to 3 screen: 320 * 5 to 200 * 6 is 1600 to 1200.
    EXPECT_EQ(l.aspect_x, 6);
    EXPECT_EQ(l.aspect_y, 5);
    EXPECT_EQ(l.frames, 2);
    EXPECT_EQ(l.frame_offsets.size(), 2u);
    EXPECT_EQ(l.oframe1, 128u);
    // Without a ring frame nothing leads back to the first picture, so a repeat has to start at
    // the first frame itself, and both offsets are the same.
    EXPECT_EQ(l.oframe2, 128u);
    EXPECT_EQ(pictures_back(out, dir + "/back").size(), 2u);
}

// Sizes the shortest packing gives where the first packet that fits would not.
TEST(FlcMakeChunks, RowsArePackedForSize) {
    // Split up, this row would take 1 + 2 + 2 + 2 = 7 bytes against 6 for the single literal. The
    // sizes are those of the chunk's data, without its 6-byte header.
    const std::vector<uint8_t> mixed{1, 2, 2, 3};
    // one literal of four (count, 4 bytes) beats literal, repeat, literal
    EXPECT_EQ(flcmake::byte_run(mixed.data(), 4, 1).size(), 1u + 1 + 4);
    const std::vector<uint8_t> flat(320, 5);
    EXPECT_EQ(flcmake::byte_run(flat.data(), 320, 1).size(), 1u + 3 * 2) << "127, 127 and 66";

    // DELTA_FLI: a gap of one unchanged pixel is cheaper inside a literal
    std::vector<uint8_t> before(320 * 2, 0), after = before;
    // Two separate packets would take 2 * (2 + 1) = 6 bytes. One literal that carries the
    // unchanged pixel between them takes 2 + 3 = 5.
    after[320 + 10] = 1;
    after[320 + 12] = 2;
    auto fli = flcmake::delta_fli(before.data(), after.data(), 320, 2);
    ASSERT_TRUE(fli);
    EXPECT_EQ(fli->size(), 4u + 1 + 2 + 3) << "first row, lines, count, one packet of three";

    // DELTA_FLC: a gap longer than a skip is crossed by a repeat over the
    // unchanged background, not by a row of literals
    std::vector<uint8_t> wide_before(600, 7), wide_after = wide_before;
    wide_after[0] = 1;
    // Between the words at 0 and 598 lie 596 unchanged pixels. A skip byte covers at most 255, so
    // two skips leave 86 to cross, which one repeat of 43 words does.
    wide_after[599] = 2;
    auto flc = flcmake::delta_flc(wide_before.data(), wide_after.data(), 600, 1);
    ASSERT_TRUE(flc);
    // lines, packet count; literal word at 0; repeat of 7s; literal word at 598
    EXPECT_EQ(flc->size(), 2u + 2 + 4 + 4 + 4);

    std::vector<uint8_t> pal_before(768, 0), pal_after = pal_before;
    // Entries 5 and 7 change and entry 6 does not. Two packets make 12 bytes with the count, while
    // one packet over all three entries would make 2 + 2 + 9 = 13.
    pal_after[3 * 5] = 9;
    pal_after[3 * 7] = 9;
    EXPECT_EQ(flcmake::palette_changes(pal_before.data(), pal_after.data()).size(), 2u + 2 * (2 + 3))
        << "a gap of one entry costs 3 bytes, a new packet 2";
    EXPECT_TRUE(flcmake::palette_changes(pal_before.data(), pal_before.data()).empty());
}

// ---- timing ------------------------------------------------------------------------

TEST(FlcMakeTiming, GreatestCommonStep) {
    // ms holds the delays given, units the ticks in a second. step is the expected frame length in
    // ticks, steps the number of frames each picture is held, and exact whether the timing stays
    // within half a tick.
    struct Case {
        std::vector<uint32_t> ms;
        uint32_t units;
        uint32_t step;
        std::vector<uint32_t> steps;
        bool exact;
    };
    // What is rounded is the running end and not each delay alone. At 1/70 s, three delays of 40
    // ms end at 2.8, 5.6 and 8.4, which round to 3, 6 and 8 and so give 3, 3 and 2 frames. Delays
    // of 5 ms are 0.35 of a tick, but each picture still gets one frame, so the ends drift too
    // far.
    const Case cases[] = {
        {{100, 200, 300}, 1000, 100, {1, 2, 3}, true},
        {{70, 70, 70}, 1000, 70, {1, 1, 1}, true},
        {{30, 70}, 1000, 10, {3, 7}, true},
        {{33, 33, 34}, 1000, 1, {33, 33, 34}, true},
        {{100, 200}, 70, 7, {1, 2}, true},   // 7 and 14 seventieths
        // 2.8 units each: a step of 3 ends 0.6 off at 8.4, so 1 it is
        {{40, 40, 40}, 70, 1, {3, 3, 2}, true},
        {{5, 5}, 70, 1, {1, 1}, false},      // under half a unit each
    };
    for (const Case& c : cases) {
        const flcmake::FrameTiming t = flcmake::common_step(c.ms, c.units);
        SCOPED_TRACE(testing::PrintToString(c.ms) + " in 1/" + std::to_string(c.units));
        EXPECT_EQ(t.step, c.step);
        EXPECT_EQ(t.steps, c.steps);
        EXPECT_EQ(t.within_half_unit, c.exact);
    }
}

// A GIF written with transparent unchanged pixels and changed rectangles
// only: composed, its pictures come back whole, and the varied delays
// become frames of one step.
TEST_F(FlcMake, GifWithVariedDelays) {
    const int w = 20, h = 12;
    std::vector<Frame> frames{plain(w, h, 1), plain(w, h, 1), plain(w, h, 1)};
    for (int x = 3; x < 9; ++x) frames[1].pixels[size_t(4 * w + x)] = 77;
    // Picture 3 keeps the stripe of picture 2 and adds its own change in the last corner, so a
    // reader that fails to compose the partial GIF frames loses the stripe.
    frames[2] = frames[1];
    frames[2].pixels[size_t(11 * w + 19)] = 3;
    // GIF counts delays in hundredths of a second, so these are 100, 200 and 300 ms. Their common
    // step is 100 ms, and the pictures take 1 + 2 + 3 = 6 frames.
    const uint16_t delays[] = {10, 20, 30};
    std::vector<uint8_t> gif;
    {
        // The comma expression appends the bytes and then returns true, which tells the writer
        // that its output was taken.
        GifWriter writer(w, h, [&](const uint8_t* b, size_t n) { return gif.insert(gif.end(), b, b + n), true; });
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(writer.add_frame(frames[size_t(i)].pixels.data(), frames[size_t(i)].dac.data(), delays[i]));
        ASSERT_TRUE(writer.finish());
    }
    const std::string in = testing_support::write_file("varied.gif", gif);
    const std::string out = dir + "/out.flc";
    const ToolRun r = run_tool("flcmake", {out, in});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("3 pictures as 6 frames"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("100 ms a frame"), std::string::npos) << r.out;
    const FileLayout l = layout_of(read_file(out));
    EXPECT_EQ(l.speed, 100u);
    EXPECT_EQ(l.frames, 6);
    // pictures 1, 2, 2, 3, 3, 3 and the ring frame's 1, in colours
    const int shown[] = {0, 1, 1, 2, 2, 2, 0};
    // Run without --indexed, so that colours are compared: a GIF may number its entries
    // differently from the fixture.
    ASSERT_EQ(run_tool("flcframes", {out, dir + "/rgb"}).code, 0);
    for (int i = 0; i < 7; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/%04d.png", i + 1);
        int pw = 0, ph = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(read_png_rgb(dir + "/rgb" + name, &pw, &ph, &rgb));
        EXPECT_TRUE(rgb == rgb_of(frames[size_t(shown[i])])) << "frame " << i + 1;
    }
    EXPECT_EQ(l.chunks[2], (std::vector<std::pair<uint16_t, uint32_t>>{{7, 6 + 2 + 2}}))
        << "a repeated picture changes nothing";
}

TEST_F(FlcMake, WebpWithOneDelay) {
    const int w = 16, h = 16;
    std::vector<Frame> frames{plain(w, h, 1), plain(w, h, 2)};
    std::vector<uint8_t> webp;
    {
        WebpWriter writer(w, h, [&](const uint8_t* b, size_t n) { return webp.insert(webp.end(), b, b + n), true; });
        // The same 40 is expected as the speed of the .flc in milliseconds, so the delay goes in
        // unchanged, unlike the GIF's hundredths.
        for (const Frame& f : frames) ASSERT_TRUE(writer.add_frame(f.pixels.data(), f.dac.data(), 40));
        ASSERT_TRUE(writer.finish());
    }
    const std::string in = testing_support::write_file("two.webp", webp);
    const std::string out = dir + "/out.flc";
    ASSERT_EQ(run_tool("flcmake", {out, in}).code, 0);
    const FileLayout l = layout_of(read_file(out));
    EXPECT_EQ(l.speed, 40u);
    EXPECT_EQ(l.frames, 2);
    ASSERT_EQ(run_tool("flcframes", {out, dir + "/rgb"}).code, 0);
    for (int i = 0; i < 2; ++i) {
        int pw = 0, ph = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(read_png_rgb(dir + "/rgb/000" + std::to_string(i + 1) + ".png", &pw, &ph, &rgb));
        // The comparison is exact, so it holds only while the WebP is written without loss.
        EXPECT_TRUE(rgb == rgb_of(frames[size_t(i)])) << "picture " << i + 1;
    }
}

// RGB pictures of few colours get one palette, a colour keeping its entry.
TEST_F(FlcMake, RgbPicturesShareAPalette) {
    std::vector<uint8_t> a(8 * 4 * 3), b;
    // Five colours in turn: (0, 1, 2), (40, 41, 42) and so on up to (160, 161, 162).
    for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t((i / 3) % 5 * 40 + i % 3);
    b = a;
    // Pixel 0 goes from (0, 1, 2) to (250, 1, 2). The old colour is still in use at pixel 5, so
    // the new one needs an entry of its own and the other entries should stay where they are.
    b[0] = 250; // one new colour in picture 2
    ASSERT_TRUE(write_png_rgb(dir + "/a.png", 8, 4, a));
    ASSERT_TRUE(write_png_rgb(dir + "/b.png", 8, 4, b));
    const std::string out = dir + "/out.flc";
    ASSERT_EQ(run_tool("flcmake", {out, dir + "/a.png", dir + "/b.png"}).code, 0);
    const FileLayout l = layout_of(read_file(out));
    ASSERT_EQ(l.chunks.size(), 3u);
    ASSERT_EQ(l.chunks[1].size(), 2u);
    EXPECT_EQ(l.chunks[1][0], (std::pair<uint16_t, uint32_t>{4, 6 + 2 + 2 + 3})) << "one new entry";
    EXPECT_EQ(l.chunks[1][1].first, 7) << "one changed pixel";
}

// ---- refusals -----------------------------------------------------------------------

TEST_F(FlcMake, Refusals) {
    const std::string small = dir + "/small.png", other = dir + "/other.png";
    ASSERT_TRUE(write_png_palette(small, 8, 8, std::vector<uint8_t>(64, 1), std::vector<uint8_t>(768, 0)));
    ASSERT_TRUE(write_png_palette(other, 9, 8, std::vector<uint8_t>(72, 1), std::vector<uint8_t>(768, 0)));
    std::vector<uint8_t> many(20 * 20 * 3);
    for (size_t i = 0; i < 400; ++i) many[3 * i] = uint8_t(i), many[3 * i + 1] = uint8_t(i >> 8);
    const std::string colourful = dir + "/colourful.png";
    ASSERT_TRUE(write_png_rgb(colourful, 20, 20, many));
    const std::string notes = testing_support::write_file("notes.txt", {'h', 'i', '\n'});
    std::vector<uint8_t> gif;
    {
        GifWriter writer(8, 8, [&](const uint8_t* b, size_t n) { return gif.insert(gif.end(), b, b + n), true; });
        std::vector<uint8_t> px(64, 1), dac(768, 0);
        ASSERT_TRUE(writer.add_frame(px.data(), dac.data(), 10));
        ASSERT_TRUE(writer.finish());
    }
    const std::string anim = testing_support::write_file("one.gif", gif);
    const std::string out = dir + "/out.flc";

    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    // The exit codes fall into three groups: 2 for a command line that makes no sense, 10 for
    // input that cannot be used, and 1 for an output that cannot be written.
    const Case cases[] = {
        {{}, 2, "no output file"},
        {{out}, 2, "no input picture"},
        {{dir + "/out.gif", small}, 2, "OUT.flc or OUT.fli"},
        {{out, small, "--fast"}, 2, "--fast: no such option"},
        {{dir + "/out.fli", small, "--ms=50"}, 2, "give --speed"},
        {{out, small, "--ms=5", "--speed=5"}, 2, "give one"},
        {{out, small, "--speed=fast"}, 2, "--speed takes a whole number"},
        {{out, anim, small}, 2, "a GIF or WebP is the one input"},
        {{out, dir + "/missing.png"}, 10, "cannot open " + dir + "/missing.png"},
        {{out, notes}, 10, notes + " is not a PNG, GIF or WebP picture"},
        {{out, small, other}, 10, other + " is 9 x 8, the pictures before it 8 x 8"},
        {{dir + "/out.fli", small}, 10, "a .fli file holds 320 x 200 pictures; these are 8 x 8"},
        {{dir + "/no/such/folder/out.flc", small}, 1, "cannot write " + dir + "/no/such/folder/out.flc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolRun r = run_tool("flcmake", c.args);
        EXPECT_EQ(r.code, c.code);
        // Searching backwards from position 0 can only match at the very start, so this asks
        // whether the message begins with the tool's name.
        EXPECT_EQ(r.err.rfind("flcmake: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out)) << "nothing written on a refusal";
    }
    // A name beginning with ".out" is what an unfinished output would leave here. The loop looks
    // at this folder only and not below it.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string().rfind(".out", 0), 0u) << "a temporary file was left behind";
}

TEST_F(FlcMake, KeepsTheOldFileUntilTheNewOneIsComplete) {
    // The output exists before the run, and the missing input makes the run fail. The old bytes
    // must survive, so the target may not be opened for writing before the input has been read.
    const std::string out = testing_support::write_file("keep.flc", {'o', 'l', 'd'});
    const ToolRun r = run_tool("flcmake", {out, dir + "/missing.png"});
    EXPECT_EQ(r.code, 10);
    EXPECT_EQ(read_file(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(FlcMake, WarnsAboveWhatThePlayerOpens) {
    const std::string wide = dir + "/wide.png";
    // One column over the limit and only two rows, which keeps the file small. It is a warning and
    // no refusal: the exit code stays 0.
    ASSERT_TRUE(write_png_palette(wide, 1281, 2, std::vector<uint8_t>(1281 * 2, 3), std::vector<uint8_t>(768, 9)));
    const ToolRun r = run_tool("flcmake", {dir + "/wide.flc", wide});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("Cinerun opens at most 1280 x 1024"), std::string::npos) << r.err;
}

TEST_F(FlcMake, HelpAndVersion) {
    const ToolRun help = run_tool("flcmake", {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage:  flcmake OUT.flc|OUT.fli INPUT..."), std::string::npos);
    const ToolRun version = run_tool("flcmake", {"--version"});
    EXPECT_EQ(version.code, 0);
    // The whole output is compared, newline included. The version macro has to be a string literal
    // for the three pieces to join.
    EXPECT_EQ(version.out, "flcmake " CINERUN_PROJECT_VERSION "\n");
}

} // namespace
