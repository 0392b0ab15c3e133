// Helpers of the window's tests on a real display: an X server of the test's
// own, the window's picture read back from it, keys and a close sent to it
// as a desktop would.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/dac_colour.h"
#include "graphics_fixture.h"
#include "host/host.h"
#include "host/window_backend.h"
#include "host/window_layout.h"
#include "pc/attach.h"
#include "inspect/pc_inspect.h"
#include "support/test_support.h"

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#define WINDOW_FIXTURE_HAS_XLIB 1
#endif

namespace window_fixture {

// Without an X server of its own a test shares the one it was given:
// windows of tests running side by side would cover each other, and a
// picture read back would not be the test's own, so one at a time.
struct DisplayLock {
    int fd = -1;
    DisplayLock() {
        fd = ::open(BUILD_DIR "/window-tests.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (fd >= 0) flock(fd, LOCK_EX);
    }
    ~DisplayLock() {
        if (fd >= 0) ::close(fd);
    }
};

inline bool display_named() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

// An X server for this test process alone, on a display number the server
// picks itself (-displayfd), so that no other test's window or program can
// expose, cover or take the keys of this one.  DISPLAY names it while it runs.
class PrivateXServer {
  public:
    PrivateXServer() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            fcntl(fds[1], F_SETFD, 0); // the one descriptor the server keeps
            int null = ::open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        // the server writes the number once it accepts connections
        while (pid_ > 0 && poll(&p, 1, 10000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number.push_back(c);
        }
        ::close(fds[0]);
        if (number.empty()) return;
        name_ = ":" + number;
        const char* old = std::getenv("DISPLAY");
        had_display_ = old != nullptr;
        if (old) old_display_ = old;
        setenv("DISPLAY", name_.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
    }
    ~PrivateXServer() {
        if (!name_.empty()) {
            if (had_display_) setenv("DISPLAY", old_display_.c_str(), 1);
            else unsetenv("DISPLAY");
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    bool running() const { return !name_.empty(); }

  private:
    pid_t pid_ = -1;
    std::string name_;
    std::string old_display_;
    bool had_display_ = false;
};

inline std::string hex_id(uint64_t id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(id));
    return text;
}

inline std::string run_command(const std::string& command, int* status = nullptr) {
    testing_support::ShellRun run = testing_support::run_shell(command);
    if (status) *status = run.status;
    return run.out;
}

inline bool have_tool(const char* name) {
    int status = -1;
    run_command(std::string("command -v ") + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

// Let the back end run for a while, as a program busy with the PC would.
inline void let_the_back_end_run(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
        pc::service();
        usleep(20000);
    }
}

// Until the window has shown a new picture (at most about 5 seconds).
inline bool wait_for_new_picture() {
    uint64_t before = host::window_frames_shown();
    for (int i = 0; i < 250; ++i) {
        pc::service();
        if (host::window_frames_shown() > before) return true;
        usleep(20000);
    }
    return false;
}

// The window's contents as the X server holds them, 0xRRGGBB per pixel.
struct Capture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[size_t(y) * width + x]; }
};

inline uint32_t be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint8_t(s[at + 3]);
}

inline int shift_of(uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// xwd's dump of the window: a header of big-endian 32-bit fields, the
// colour map, then the pixels as a ZPixmap.
inline Capture capture_window(uint64_t id) {
    Capture c;
    std::string d = run_command("xwd -silent -id " + hex_id(id));
    if (d.size() < 100) return c;
    uint32_t header_size = be32(d, 0), format = be32(d, 8), w = be32(d, 16), h = be32(d, 20);
    uint32_t byte_order = be32(d, 28), bits_per_pixel = be32(d, 44), bytes_per_line = be32(d, 48);
    uint32_t red_mask = be32(d, 56), green_mask = be32(d, 60), blue_mask = be32(d, 64), ncolors = be32(d, 76);
    if (format != 2 || bits_per_pixel != 32 || w == 0 || h == 0) return c;
    size_t pixels = size_t(header_size) + size_t(ncolors) * 12;
    if (d.size() < pixels + size_t(bytes_per_line) * h) return c;
    c.width = int(w);
    c.height = int(h);
    c.rgb.resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(d.data() + pixels + size_t(y) * bytes_per_line + x * 4);
            uint32_t v = byte_order == 0 ? (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0])
                                         : (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
            uint32_t r = (v & red_mask) >> shift_of(red_mask);
            uint32_t g = (v & green_mask) >> shift_of(green_mask);
            uint32_t b = (v & blue_mask) >> shift_of(blue_mask);
            c.rgb[size_t(y) * w + x] = r << 16 | g << 8 | b;
        }
    return c;
}

inline uint32_t dac_rgb(const pc::ScreenView& v, uint8_t index) {
    return uint32_t(base::dac_to_8bit(v.dac[index][0])) << 16 | uint32_t(base::dac_to_8bit(v.dac[index][1])) << 8 |
           base::dac_to_8bit(v.dac[index][2]);
}

// Compares the centre of every block of `block` x `block` pixels of the
// part `part` of the screen with where it is drawn in the window, `drawn`;
// returns the mismatches (the first one described).
inline int compare_part(const Capture& c, const pc::ScreenView& v, host::PictureRect part, host::PictureRect drawn,
                        int block, std::string* first = nullptr) {
    int mismatches = 0;
    for (int by = 0; by * block < part.h; ++by)
        for (int bx = 0; bx * block < part.w; ++bx) {
            int x = bx * block + block / 2, y = by * block + block / 2;
            if (x >= part.w || y >= part.h) continue;
            int wx = drawn.x + int((x + 0.5) * drawn.w / part.w);
            int wy = drawn.y + int((y + 0.5) * drawn.h / part.h);
            if (wx >= c.width || wy >= c.height) {
                ++mismatches;
                continue;
            }
            uint32_t want = dac_rgb(v, v.video_memory[size_t(part.y + y) * v.bytes_per_line + part.x + x]);
            uint32_t got = c.at(wx, wy);
            if (got != want) {
                if (first && mismatches == 0) {
                    char text[128];
                    std::snprintf(text, sizeof text, "pixel %d,%d at %d,%d: %06x, want %06x", part.x + x, part.y + y,
                                  wx, wy, got, want);
                    *first = text;
                }
                ++mismatches;
            }
        }
    return mismatches;
}

// The same for the whole screen, drawn where a window of its own making puts it.
inline int compare_with_screen(const Capture& c, const pc::ScreenView& v, int block, std::string* first = nullptr) {
    int sw, sh;
    host::shown_size(v.width, v.height, sw, sh);
    return compare_part(c, v, host::PictureRect{0, 0, v.width, v.height}, host::picture_rect(c.width, c.height, sw, sh),
                        block, first);
}

// Reads the window back until it shows the screen (the X server may still
// be taking the last picture), at most about 3 seconds.
inline ::testing::AssertionResult window_shows_screen(int block) {
    std::string first;
    int mismatches = -1;
    for (int attempt = 0; attempt < 30; ++attempt) {
        let_the_back_end_run(1);
        Capture c = capture_window(host::window_native_id());
        if (c.width == 0) {
            first = "the window could not be read back";
            usleep(80000);
            continue;
        }
        mismatches = compare_with_screen(c, pc::screen(), block, &first);
        if (mismatches == 0) return ::testing::AssertionSuccess();
        usleep(80000);
    }
    return ::testing::AssertionFailure() << mismatches << " blocks differ; first: " << first;
}

inline bool send_keys(const std::string& keys) {
    int status = -1;
    run_command("xdotool key --window " + hex_id(host::window_native_id()) + " " + keys + " 2>&1", &status);
    return status == 0;
}

// What a window manager sends when the user closes the window: a
// WM_DELETE_WINDOW client message.  libX11 is taken at run time, so that
// the tests link against nothing more.
inline bool send_close_request(uint64_t window) {
#ifdef WINDOW_FIXTURE_HAS_XLIB
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return false;
    auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto intern_atom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(x11, "XInternAtom"));
    auto send_event = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(x11, "XSendEvent"));
    auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XFlush"));
    auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
    bool sent = false;
    if (open_display && intern_atom && send_event && flush && close_display) {
        if (Display* d = open_display(nullptr)) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = Window(window);
            e.xclient.message_type = intern_atom(d, "WM_PROTOCOLS", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = long(intern_atom(d, "WM_DELETE_WINDOW", False));
            e.xclient.data.l[1] = CurrentTime;
            sent = send_event(d, Window(window), False, NoEventMask, &e) != 0;
            flush(d);
            close_display(d);
        }
    }
    dlclose(x11);
    return sent;
#else
    (void)window;
    return false;
#endif
}

// A window manager on the test's own X server, for what only one does
// (fullscreen); it runs until the object goes.
class WindowManager {
  public:
    WindowManager() {
        if (!have_tool("openbox")) return;
        pid_ = fork();
        if (pid_ == 0) {
            int null = ::open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        // it has taken over once it names itself on the root window
        for (int i = 0; i < 100 && pid_ > 0; ++i) {
            if (run_command("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos) {
                running_ = true;
                return;
            }
            usleep(50000);
        }
    }
    ~WindowManager() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    bool running() const { return running_; }

  private:
    pid_t pid_ = -1;
    bool running_ = false;
};

// One property of a window as xprop prints it ("NAME(TYPE) = value"), "" when it has none.
inline std::string window_property(uint64_t id, const std::string& name) {
    std::string out = run_command("xprop -id " + hex_id(id) + " " + name + " 2>/dev/null");
    size_t at = out.find(" = ");
    if (at == std::string::npos) return "";
    std::string value = out.substr(at + 3);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

// The size of the window's inside as the X server has it.
inline bool window_size(uint64_t id, int& w, int& h) {
    std::string out = run_command("xwininfo -id " + hex_id(id) + " 2>/dev/null");
    size_t wa = out.find("Width: "), ha = out.find("Height: ");
    if (wa == std::string::npos || ha == std::string::npos) return false;
    w = std::atoi(out.c_str() + wa + 7);
    h = std::atoi(out.c_str() + ha + 8);
    return true;
}

// Back ends of the machine installed now that can still bring a key.
inline int key_producers() {
    int n = 0;
    for (const pc::Backend* b : pc::attached_backends()) n += b->delivers_keys();
    return n;
}

// A test that needs a desktop: it runs on an X server of its own, or where
// none can be started holds the display it was given for itself; it skips
// where there is neither.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_tool("xwd") || !have_tool("xdotool")) GTEST_SKIP() << "xwd and xdotool are needed (scripts/setup.sh)";
        if (have_tool("Xvfb")) server = std::make_unique<PrivateXServer>();
        if (server && server->running()) return;
        server.reset();
        if (!display_named()) GTEST_SKIP() << "no display to open a window on";
        lock = std::make_unique<DisplayLock>();
    }
    void TearDown() override {
        if (pc::installed()) pc::shutdown();
        server.reset();
    }
    static pc::TestConfig window_pc() {
        pc::TestConfig c = graphics_fixture::quiet_pc();
        c.record_interrupts = false;
        c.record_ports = false;
        return c;
    }
    // The machine as graphics_fixture::start makes it, with the window back end.
    static void start_in_window(const pc::TestConfig& c = window_pc()) {
        graphics_fixture::start(c);
        host::attach(host::Display::window);
    }
    std::unique_ptr<PrivateXServer> server;
    std::unique_ptr<DisplayLock> lock;
};

} // namespace window_fixture

// In a test body, after a graphics mode was set.
#define SKIP_WITHOUT_WINDOW()                                                                                         \
    if (!host::window_is_open()) GTEST_SKIP() << "no window could be opened on this display"
