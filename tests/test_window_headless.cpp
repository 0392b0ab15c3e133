// Where no display can be opened, the program runs on without a window and
// says so once, on standard error only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "display/display.h"
#include "graphics_fixture.h"
#include "host/host.h"
#include "host/window_backend.h"
#include "pc/attach.h"
#include "support/test_support.h"
#include "tools/sample_animation.h"

namespace {

namespace gf = graphics_fixture;

using testing_support::set_bios_mode;

TEST(NoDisplay, TheProgramRunsTheSameAndIsToldOnceOnStandardError) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    auto c = gf::quiet_pc();
    c.capture_stdout = false; // notes are kept quiet while standard output is captured
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    gf::start(c);
    host::attach(host::Display::window);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(open_graphics_screen(640, 480), 0x101);
        std::vector<uint8_t> pixels(640, 9);
        put_run(0, 640, 102, pixels.data());
        pc::service();
        EXPECT_EQ(gf::video_memory(102 * 640, 640), pixels);
        EXPECT_FALSE(host::window_is_open());
        for (const pc::Backend* b : pc::attached_backends()) EXPECT_FALSE(b->delivers_keys());
        EXPECT_TRUE(pc::keys_exhausted()) << "no window can bring a key";
        set_bios_mode(0x03);
    }
    pc::shutdown();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line, once: " << err;
    EXPECT_NE(err.find("without"), std::string::npos) << err;
}

// Asked for where standard output is a file: one line on standard error
// says why nothing is drawn, and the player's own output is as without it.
TEST(NoDisplay, TheTerminalPictureAskedForWithoutATerminalIsToldOnce) {
    const std::string dir = testing_support::temp_dir();
    const std::string file = dir + "/a.flc";
    const auto bytes = make_sample_animation(320, 200, 4, 70);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string cinerun = "'" BUILD_DIR "/Cinerun' " + testing_support::shell_quoted(file);
    const std::string play = "(sleep 0.5; printf '\\033') | env -u DISPLAY -u WAYLAND_DISPLAY ";
    const auto asked = testing_support::run_shell(play + "CINERUN_SCREEN=terminal " + cinerun + " 2>'" + dir + "/err'");
    const auto none = testing_support::run_shell(play + "CINERUN_SCREEN=none " + cinerun + " 2>/dev/null");
    EXPECT_EQ(testing_support::exit_code(asked.status), 0);
    EXPECT_EQ(testing_support::read_text(dir + "/err"),
              "The terminal picture is not shown: standard output is not a terminal.\n");
    EXPECT_EQ(asked.out, none.out);
}

} // namespace
