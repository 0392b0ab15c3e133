// The one rule for "is there a desktop": a display that takes connections,
// or a video driver the user chose; a DISPLAY that names a dead server is
// no desktop, for the choice of screen and for the window alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graphics_fixture.h"
#include "host/desktop.h"
#include "host/host.h"
#include "host/window_backend.h"
#include "pc/attach.h"
#include "support/test_support.h"

namespace {

namespace gf = graphics_fixture;

// The environment of one case, put back afterwards.
class Desktop : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "CINERUN_SCREEN"}) {
            const char* value = std::getenv(name);
            kept_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
            if (std::string(name) != "DISPLAY") unsetenv(name);
        }
    }
    void TearDown() override {
        for (auto& [name, value] : kept_)
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> kept_;
};

TEST_F(Desktop, IsADisplayThatAnswersOrADriverTheUserChose) {
    struct Case {
        const char* display;
        const char* wayland;
        const char* driver;
        bool reachable;
    } cases[] = {
        {nullptr, nullptr, nullptr, false},
        {":4711", nullptr, nullptr, false},            // no server behind it
        {"", nullptr, nullptr, false},
        {nullptr, "wayland-no-such-socket", nullptr, false},
        {":4711", nullptr, "x11", true},               // the user's choice wins
    };
    for (const Case& c : cases) {
        c.display ? setenv("DISPLAY", c.display, 1) : unsetenv("DISPLAY");
        c.wayland ? setenv("WAYLAND_DISPLAY", c.wayland, 1) : unsetenv("WAYLAND_DISPLAY");
        c.driver ? setenv("SDL_VIDEODRIVER", c.driver, 1) : unsetenv("SDL_VIDEODRIVER");
        EXPECT_EQ(host::desktop_reachable(), c.reachable) << (c.display ? c.display : "-");
        EXPECT_EQ(host::answering_desktop_drivers(), "") << (c.display ? c.display : "-");
    }
}

TEST_F(Desktop, TheVirtualServerTheTestsRunOnAnswersAsX11) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X server";
    EXPECT_EQ(host::answering_desktop_drivers(), "x11");
    EXPECT_TRUE(host::desktop_reachable());
    EXPECT_EQ(host::graphics_screen_from_environment(), host::Display::window);
}

TEST_F(Desktop, ADeadDisplayOpensNoWindowAndIsToldOnceAsNoDisplay) {
    setenv("DISPLAY", ":4711", 1);
    auto c = gf::quiet_pc();
    c.capture_stdout = false;
    testing::internal::CaptureStderr();
    gf::start(c);
    host::attach(host::Display::window);
    ASSERT_EQ(open_graphics_screen(640, 480), 0x101);
    pc::service();
    EXPECT_FALSE(host::window_is_open());
    testing_support::set_bios_mode(0x03);
    pc::shutdown();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "No graphics window (no X or Wayland display): running without one.\n");
}

} // namespace
