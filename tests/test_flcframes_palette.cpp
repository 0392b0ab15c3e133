// flcframes --indexed writes the file's own palette values however the file
// is read: from memory, from disk (-d), and a file shorter than its header
// says, which is read as -d reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "flc/flc_format.h"
#include "support/test_support.h"
#include "tools/flic_writer.h"

namespace fs = std::filesystem;

namespace {

const std::string frames_tool = std::string(BUILD_DIR) + "/tools/flcframes";

int frames_out(const std::string& file, const std::string& dir, bool from_disk) {
    std::string command = testing_support::shell_quoted(frames_tool) + " " + testing_support::shell_quoted(file) + " " +
                          testing_support::shell_quoted(dir) + " --indexed" + (from_disk ? " -d" : "");
    return testing_support::exit_code(testing_support::run_shell(command + " >/dev/null 2>&1").status);
}

// Three pictures whose COLOR_256 values have low bits the 6-bit DAC drops.
std::vector<uint8_t> animation() {
    const int w = 16, h = 8;
    FlicAnimation a(flc::FLC_ID, w, h, 70);
    for (int p = 0; p < 3; ++p) {
        std::vector<uint8_t> pixels(size_t(w) * size_t(h)), palette(768);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * (p + 1));
        for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 7 + 1 + size_t(p) * 2);
        a.add_picture(pixels, palette);
    }
    return a.finish();
}

TEST(IndexedPictures, HoldTheSamePaletteFromMemoryFromDiskAndOfAShortFile) {
    const std::string dir = testing_support::temp_dir();
    const std::vector<uint8_t> bytes = animation();
    const std::string file = testing_support::write_file(dir + "/a.flc", bytes);
    ASSERT_EQ(frames_out(file, dir + "/memory", false), 0);
    ASSERT_EQ(frames_out(file, dir + "/disk", true), 0);
    for (const char* name : {"0001.png", "0002.png", "0003.png", "0004.png"})
        EXPECT_EQ(testing_support::read_file(dir + "/disk/" + name), testing_support::read_file(dir + "/memory/" + name))
            << name;

    // one byte short: the ring frame cut, the pictures before it whole
    const std::string short_file =
        testing_support::write_file(dir + "/short.flc", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
    ASSERT_EQ(frames_out(short_file, dir + "/short", false), 1);
    for (const char* name : {"0001.png", "0002.png", "0003.png"})
        EXPECT_EQ(testing_support::read_file(dir + "/short/" + name), testing_support::read_file(dir + "/memory/" + name))
            << name;
}

} // namespace
