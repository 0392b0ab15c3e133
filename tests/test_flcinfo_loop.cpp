// One loop is as long in every tool: flcinfo and flcexport count the first
// picture once, though a pass that ends with the ring frame shows it twice.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tools/flic_writer.h"

namespace {

// four pictures of 16 x 8, 100 ms apart, and the ring frame back to the first
std::string ring_file() {
    FlicAnimation a(flc::FLC_ID, 16, 8, 100);
    std::vector<uint8_t> palette(768);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 3);
    for (int p = 0; p < 4; ++p) {
        std::vector<uint8_t> pixels(16 * 8);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * (p + 1));
        a.add_picture(pixels, palette);
    }
    return testing_support::write_file("ring.flc", a.finish());
}

std::string run(const std::string& tool, const std::string& args) {
    const std::string path = std::string(BUILD_DIR) + "/tools/" + tool;
    return testing_support::run_shell(testing_support::shell_quoted(path) + " " + args + " 2>&1").out;
}

TEST(LoopLength, FlcinfoAndFlcexportCountTheRingFramesPictureOnce) {
    for (const char* tool : {"flcinfo", "flcexport"})
        if (!std::filesystem::exists(std::string(BUILD_DIR) + "/tools/" + tool)) GTEST_SKIP() << tool << " is not built";
    const std::string file = testing_support::shell_quoted(ring_file());
    EXPECT_NE(run("flcinfo", file).find("  loop      4 pictures: 0.400 s by the file"), std::string::npos)
        << run("flcinfo", file);
    EXPECT_NE(run("flcinfo", "--json " + file).find("\"loop\": {\"pictures\": 4, \"file_seconds\": 0.4"), std::string::npos)
        << run("flcinfo", "--json " + file);
    const std::string gif = testing_support::shell_quoted(testing_support::temp_dir() + "/ring.gif");
    EXPECT_NE(run("flcexport", file + " " + gif).find(", 0.40 s a loop,"), std::string::npos) << run("flcexport", file + " " + gif);
}

} // namespace
