// A folder as flcmake's input, as flcframes leaves it: the numbered
// pictures in order, the speed and the ring frame's picture from its
// timing.tsv, the pictures' own palettes, and a picture an editor saved in
// colours mapped back onto the palette the animation had.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tools/flcmake_folder.h"
#include "tools/flcmake_input.h"
#include "tools/png_io.h"
#include "tools/png_palette.h"

namespace fs = std::filesystem;

namespace {

const std::string tools_dir = std::string(BUILD_DIR) + "/tools/";

using testing_support::ToolRun;

ToolRun run_flcmake(const std::vector<std::string>& args) { return testing_support::run_tool(tools_dir + "flcmake", args); }

uint32_t u16_at(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8); }
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) { return u16_at(b, at) | u16_at(b, at + 2) << 16; }

struct Made {
    uint32_t frames = 0;  // the header's count
    uint32_t speed = 0;
    size_t frame_chunks = 0;      // frames in the file, the ring frame too
    std::vector<uint32_t> sizes;  // each frame's size
};

Made made(const std::string& path) {
    const std::vector<uint8_t> b = testing_support::read_file(path);
    Made m;
    if (b.size() < 128) return m;
    m.frames = u16_at(b, 6);
    m.speed = u32_at(b, 16);
    for (size_t at = 128; at + 6 <= b.size();) {
        const uint32_t size = u32_at(b, at);
        if (u16_at(b, at + 4) == 0xF1FA) ++m.frame_chunks, m.sizes.push_back(size);
        if (size < 6) break;
        at += size;
    }
    return m;
}

// Four 16 x 8 pictures of one palette, each a little on from the last.
class Folder : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testing_support::temp_dir() + "/pictures";
        fs::create_directories(dir);
        palette.assign(768, 0);
        for (int i = 0; i < 256; ++i)
            palette[size_t(3 * i)] = uint8_t(i), palette[size_t(3 * i + 2)] = uint8_t(255 - i);
        for (int n = 0; n < 4; ++n) {
            std::vector<uint8_t> px(16 * 8);
            for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i + size_t(n) * 3) % 7 + 10);
            pictures.push_back(px);
            ASSERT_TRUE(write_png_palette(name(n), 16, 8, px, palette));
        }
    }
    std::string name(int n) const {
        char buf[24];
        std::snprintf(buf, sizeof buf, "/%04d.png", n + 1);
        return dir + buf;
    }
    void table(const std::string& text) {
        testing_support::write_file(dir + "/timing.tsv", {text.begin(), text.end()});
    }

    std::string dir;
    std::vector<uint8_t> palette;
    std::vector<std::vector<uint8_t>> pictures;
};

// flcframes' table of a .fli at 4/70 s: 57, 57, 58, 57 ms, the last picture
// the ring frame's return
const char ring_table[] = "picture\tfile_ms\tplayer_ms\tkind\n0001.png\t57\t55\tframe\n0002.png\t57\t55\tframe\n"
                          "0003.png\t58\t55\tframe\n0004.png\t57\t55\tring\n";

TEST_F(Folder, TakesTheSpeedAndTheRingFromTheTable) {
    table(ring_table);
    const std::string fli = dir + "/../out.fli", flc = dir + "/../out.flc";
    // a .fli wants 320 x 200: the folder's pictures are written again at that size
    for (int n = 0; n < 4; ++n) {
        std::vector<uint8_t> px(320 * 200, uint8_t(n * 40 + 1));
        ASSERT_TRUE(write_png_palette(name(n), 320, 200, px, palette));
    }
    ToolRun r = run_flcmake({fli, dir});
    ASSERT_EQ(r.code, 0) << r.err;
    Made m = made(fli);
    EXPECT_EQ(m.speed, 4u) << "229 ms over 4 pictures is 4/70 s";
    EXPECT_EQ(m.frames, 3u) << "the ring's picture is not repeated";
    EXPECT_EQ(m.frame_chunks, 4u) << "three frames and the ring frame";
    EXPECT_NE(r.out.find("the speed of timing.tsv"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0004.png as the ring frame's return"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the palettes of 3 palette pictures"), std::string::npos) << r.out;

    r = run_flcmake({flc, dir + "/"});
    ASSERT_EQ(r.code, 0) << r.err;
    m = made(flc);
    EXPECT_EQ(m.speed, 57u);
    EXPECT_EQ(m.frames, 3u);
}

TEST_F(Folder, WhatTheTableSaysOrDoesNotSay) {
    struct Case {
        const char* name;
        std::string table;  // "": none
        uint32_t frames;
        size_t frame_chunks;
        uint32_t speed;
        const char* said;
    };
    const std::string rows =
        "0001.png\t40\t55\tframe\n0002.png\t40\t55\tframe\n0003.png\t40\t55\tframe\n0004.png\t40\t55\tframe\n";
    const Case cases[] = {
        {"kinds and no ring: none made", "picture\tfile_ms\tplayer_ms\tkind\n" + rows, 4, 4, 40,
         "no ring frame, as in timing.tsv"},
        {"the old table: every picture, and a ring",
         "picture\tfile_ms\tplayer_ms\n0001.png\t40\t55\n0002.png\t40\t55\n0003.png\t40\t55\n0004.png\t41\t55\n", 4, 5,
         40, "no ring picture known"},
        {"no table", "", 4, 5, 70, "no timing.tsv"},
        {"a table of other pictures", "picture\tfile_ms\tplayer_ms\n0001.png\t40\t55\n", 4, 5, 70,
         "its timing is not taken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir + "/timing.tsv");
        if (!c.table.empty()) table(c.table);
        const std::string out = dir + "/../out.flc";
        const ToolRun r = run_flcmake({out, dir});
        ASSERT_EQ(r.code, 0) << r.err;
        const Made m = made(out);
        EXPECT_EQ(m.frames, c.frames);
        EXPECT_EQ(m.frame_chunks, c.frame_chunks);
        EXPECT_EQ(m.speed, c.speed);
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    }
}

TEST_F(Folder, RefusesWhatItCannotUse) {
    const std::string out = dir + "/../out.flc";
    table("picture\tfile_ms\tplayer_ms\tkind\n0001.png\tfast\t55\tframe\n");
    ToolRun r = run_flcmake({out, dir});
    EXPECT_EQ(r.code, 10);
    EXPECT_NE(r.err.find("timing.tsv cannot be used: line 2 is not a picture"), std::string::npos) << r.err;
    const std::string empty = testing_support::temp_dir() + "/empty";
    fs::create_directories(empty);
    r = run_flcmake({out, empty});
    EXPECT_EQ(r.code, 10);
    EXPECT_NE(r.err.find("holds no numbered picture"), std::string::npos) << r.err;
    r = run_flcmake({out, dir, name(0)});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("a folder is the one input"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

// An editor opens 0003.png and saves it in colours after a small change:
// every pixel whose colour the palette has keeps its entry, also where the
// palette holds that colour twice, so that only the edited pixels change.
TEST_F(Folder, AnEditedPictureInColoursKeepsThePaletteAndItsIndices) {
    palette[3 * 200] = palette[3 * 12], palette[3 * 200 + 1] = palette[3 * 12 + 1],
                palette[3 * 200 + 2] = palette[3 * 12 + 2];
    for (int n = 0; n < 4; ++n) {
        for (uint8_t& p : pictures[size_t(n)])
            if (p == 12 && n >= 1) p = 200;  // the later pictures use the colour's second entry
        ASSERT_TRUE(write_png_palette(name(n), 16, 8, pictures[size_t(n)], palette));
    }
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> edited = pictures[2];
    edited[5] = 16;  // an edit in a colour of the palette
    for (uint8_t p : edited) rgb.insert(rgb.end(), {palette[3 * p], palette[3 * p + 1], palette[3 * p + 2]});
    ASSERT_TRUE(write_png_rgb(name(2), 16, 8, rgb));

    flcmake::Input input;
    std::string why;
    for (int n = 0; n < 4; ++n) ASSERT_TRUE(flcmake::read_png(name(n), input, why)) << why;
    EXPECT_EQ(input.pictures[2].pixels, edited);
    EXPECT_EQ(input.pictures[2].palette, palette);
    EXPECT_EQ(input.fitted_pictures, 1u);

    // and in the file, the frame into it and the one out of it are small
    const std::string out = dir + "/../out.flc", untouched = dir + "/../untouched.flc";
    ASSERT_EQ(run_flcmake({out, dir}).code, 0);
    ASSERT_TRUE(write_png_palette(name(2), 16, 8, pictures[2], palette));
    ASSERT_EQ(run_flcmake({untouched, dir}).code, 0);
    const Made a = made(out), b = made(untouched);
    ASSERT_EQ(a.sizes.size(), b.sizes.size());
    EXPECT_EQ(a.sizes[0], b.sizes[0]);
    EXPECT_EQ(a.sizes[1], b.sizes[1]);
    EXPECT_LE(a.sizes[2], b.sizes[2] + 16);
    EXPECT_LE(a.sizes[3], b.sizes[3] + 16);
}

TEST(FolderTable, SpeedFromTheTimesSum) {
    flcmake::FolderTable t;
    std::vector<std::string> names;
    std::string why;
    // 7 pictures of 4/70 s by the drift-free column: 400 ms in all
    ASSERT_TRUE(flcmake::read_timing_table(
        "picture\tfile_ms\tplayer_ms\n1.png\t57\t55\n2.png\t57\t55\n3.png\t57\t55\n4.png\t58\t55\n"
        "5.png\t57\t55\n6.png\t57\t55\n7.png\t57\t55\r\n",
        t, names, why))
        << why;
    EXPECT_EQ(t.rows, 7u);
    EXPECT_EQ(flcmake::table_speed(t, true), 4u);
    EXPECT_EQ(flcmake::table_speed(t, false), 57u);
    EXPECT_FALSE(t.kinds_known);
    EXPECT_FALSE(flcmake::read_timing_table("picture\tfile_ms\tplayer_ms\tkind\n1.png\t5\t5\tring\n2.png\t5\t5\tring\n",
                                            t, names, why));
    EXPECT_NE(why.find("second ring"), std::string::npos);
}

}  // namespace
