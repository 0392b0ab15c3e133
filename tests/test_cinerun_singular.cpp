// Cinerun's own words beside the player's: one of a thing is said in the
// singular ("1 byte"), many in the plural.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "tools/sample_animation.h"

namespace {

// Runs the built player without a display on a sample animation whose size field claims one or two
// bytes more than the file holds, then compares the whole of its stderr. A short file earns a
// message and not a failure, so the exit status must still be 0.
TEST(CinerunWords, AFileOneOrMoreBytesShortIsToldInTheRightNumber) {
    const std::string dir = testing_support::temp_dir();
    const std::vector<uint8_t> whole = make_sample_animation(32, 20, 2, 70);
    for (const auto& [missing, words] : {std::pair{1u, " is 1 byte shorter"}, std::pair{2u, " is 2 bytes shorter"}}) {
        std::vector<uint8_t> bytes = whole;
        // The file keeps its bytes and only the claim grows: size + 1 reads as one byte missing.
        const uint32_t claimed = uint32_t(bytes.size()) + missing; // the header's size field, little-endian
        for (int i = 0; i < 4; ++i) bytes[size_t(i)] = uint8_t(claimed >> (8 * i));
        const std::string file = dir + "/short" + std::to_string(missing) + ".flc";
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the player opens it.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const auto r = testing_support::run_shell("env -u DISPLAY -u WAYLAND_DISPLAY CINERUN_SCREEN=none '" BUILD_DIR
                                                  "/Cinerun' " + testing_support::shell_quoted(file) + " </dev/null 2>'" +
                                                  dir + "/err' >/dev/null");
        EXPECT_EQ(testing_support::exit_code(r.status), 0);
        EXPECT_EQ(testing_support::read_text(dir + "/err"),
                  "Cinerun: " + file + words + " than its header says; -d plays what it holds\n");
    }
}

} // namespace
