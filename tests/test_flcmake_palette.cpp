// flcframes --indexed keeps the file's own palette values, their kind noted,
// and flcmake writes them again: an FLC's 8-bit colours come back whole, an
// FLI's 6-bit ones widened as a monitor shows them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/dac_colour.h"
#include "support/test_support.h"
#include "tools/flcmake_input.h"
#include "tools/flic_writer.h"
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
    uint16_t id;
    PaletteKind kind;
};

class IndexedPalette : public ::testing::TestWithParam<Case> {};

TEST_P(IndexedPalette, IsTheFilesOwnAndFlcmakeWritesItAgain) {
    const Case c = GetParam();
    if (!fs::exists(tools_dir + "flcframes") || !fs::exists(tools_dir + "flcmake")) GTEST_SKIP() << "tools not built";
    const bool fli = c.id == flc::FLI_ID;
    FlicAnimation a(c.id, 320, 200, 5); // the size an FLI file holds
    for (int turn = 0; turn < 2; ++turn) a.add_picture(B(320 * 200, uint8_t(turn + 3)), palette(turn));
    const std::string dir = testing_support::temp_dir();
    const std::string file = testing_support::write_file(fli ? "a.fli" : "a.flc", a.finish());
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
        // an FLI file holds the nearest 6-bit value; shown widened
        if (fli)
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
    EXPECT_EQ(B(made.begin() + colours, made.begin() + colours + 768),
              B(original.begin() + colours, original.begin() + colours + 768));
}

INSTANTIATE_TEST_SUITE_P(Kinds, IndexedPalette,
                         ::testing::Values(Case{flc::FLC_ID, PaletteKind::color_256}, Case{flc::FLI_ID, PaletteKind::color_64}),
                         [](const auto& info) { return std::string(info.param.id == flc::FLC_ID ? "Color256" : "Color64"); });

TEST(PaletteNote, AbsentWithoutAKindAndUnknownForAFileNotThere) {
    const std::string dir = testing_support::temp_dir();
    ASSERT_TRUE(write_png_palette(dir + "/plain.png", 2, 1, {0, 1}, B(768, 9)));
    EXPECT_EQ(png_palette_kind(dir + "/plain.png"), PaletteKind::unknown);
    EXPECT_EQ(png_palette_kind(dir + "/none.png"), PaletteKind::unknown);
}

} // namespace
