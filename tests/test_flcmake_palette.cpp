// flcframes --indexed keeps the file's own palette values, their kind noted,
// and flcmake writes them again: an FLC's 8-bit colours come back whole, an
// FLI's 6-bit ones widened as a monitor shows them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/dac_colour.h"
#include "base/little_endian.h"
#include "support/test_support.h"
#include "tools/flcmake_file.h"
#include "tools/flcmake_input.h"
#include "tools/png_palette.h"

namespace {

namespace fs = std::filesystem;
using B = std::vector<uint8_t>;

const std::string tools_dir = std::string(BUILD_DIR) + "/tools/";

int run(const std::string& tool, const std::vector<std::string>& args) {
    std::string command = testing_support::shell_quoted(tools_dir + tool);
    for (const std::string& a : args) {
        command += ' ';
        command += testing_support::shell_quoted(a);
    }
    return testing_support::run_shell(command + " >/dev/null 2>&1").status;
}

// Values whose low two bits a 6-bit DAC drops, and two pictures apart in
// their colours, so that the second frame's palette chunk is walked too.
B palette(int turn) {
    B p(768);
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 7 + 1 + turn * 2);
    return p;
}

struct Case {
    bool fli;
    bool color_64; // an FLC file's palette in COLOR_64 chunks
    PaletteKind kind;
};

class IndexedPalette : public ::testing::TestWithParam<Case> {};

TEST_P(IndexedPalette, IsTheFilesOwnAndFlcmakeWritesItAgain) {
    const Case c = GetParam();
    if (!fs::exists(tools_dir + "flcframes") || !fs::exists(tools_dir + "flcmake")) GTEST_SKIP() << "tools not built";
    const bool fli = c.fli;
    flcmake::FileOptions o;
    o.fli = fli;
    o.color_64 = c.color_64;
    o.width = 320; // the size an FLI file holds
    o.height = 200;
    o.speed = 5;
    std::vector<flcmake::Picture> pictures;
    for (int turn = 0; turn < 2; ++turn) pictures.push_back({B(320 * 200, uint8_t(turn + 3)), palette(turn)});
    const std::string dir = testing_support::temp_dir();
    const std::string file = testing_support::write_file(fli ? "a.fli" : "a.flc", flcmake::build_file(o, pictures, {0, 1}, nullptr));
    ASSERT_EQ(run("flcframes", {file, dir + "/out", "--indexed"}), 0);

    std::vector<std::string> names;
    flcmake::Input back;
    for (int n = 1; n <= 2; ++n) {
        const std::string name = dir + "/out/000" + std::to_string(n) + ".png";
        std::string why;
        ASSERT_TRUE(flcmake::read_png(name, back, why)) << why;
        EXPECT_EQ(png_palette_kind(name), c.kind);
        names.push_back(name);
        B want = palette(n - 1);
        // COLOR_64 holds the nearest 6-bit value; shown widened
        if (c.kind == PaletteKind::color_64)
            for (uint8_t& v : want) v = base::dac_to_8bit(base::nearest_dac(v));
        EXPECT_EQ(back.pictures.back().palette, want) << "picture " << n;
    }

    // made again, the file holds the same palette values as the original
    const std::string again = dir + (fli ? "/again.fli" : "/again.flc");
    names.insert(names.begin(), again);
    names.push_back("--no-ring");
    ASSERT_EQ(run("flcmake", names), 0);
    const B original = testing_support::read_file(file), made = testing_support::read_file(again);
    const size_t colours = 128 + 16 + 6 + 4; // first frame, first chunk: its packet's entries
    ASSERT_GT(made.size(), colours + 768);
    EXPECT_EQ(get_u16(made.data() + colours - 6), get_u16(original.data() + colours - 6)) << "the chunk's type";
    EXPECT_EQ(B(made.begin() + colours, made.begin() + colours + 768),
              B(original.begin() + colours, original.begin() + colours + 768));
}

INSTANTIATE_TEST_SUITE_P(Kinds, IndexedPalette,
                         ::testing::Values(Case{false, false, PaletteKind::color_256}, Case{true, false, PaletteKind::color_64},
                                           Case{false, true, PaletteKind::color_64}),
                         [](const auto& info) {
                             return std::string(info.param.fli ? "FliColor64" : info.param.color_64 ? "FlcColor64" : "FlcColor256");
                         });

TEST(PaletteNote, AbsentWithoutAKindAndUnknownForAFileNotThere) {
    const std::string dir = testing_support::temp_dir();
    ASSERT_TRUE(write_png_palette(dir + "/plain.png", 2, 1, {0, 1}, B(768, 9)));
    EXPECT_EQ(png_palette_kind(dir + "/plain.png"), PaletteKind::unknown);
    EXPECT_EQ(png_palette_kind(dir + "/none.png"), PaletteKind::unknown);
}

} // namespace
