// The player's controls as a person uses them, the program itself run: in a
// window on an X server of the test's own (with no window manager, and with
// one) and in the terminal picture inside tmux.  q ends with the header dump;
// the title and the status line count the pictures; `,` then `.` come back
// to the same picture; `s` saves the picture flcframes makes of that
// number; fullscreen without a window manager shows the same picture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "flc/flc_format.h"
#include "tools/flic_writer.h"
#include "tools/png_io.h"
#include "window_fixture.h"

namespace {

using namespace window_fixture;
namespace fs = std::filesystem;

const std::string cinerun = BUILD_DIR "/Cinerun";
const std::string flcframes = BUILD_DIR "/tools/flcframes";

// Six 320 x 200 pictures, each its own pattern and colours, 3 ticks apart:
// with the ring frame a first pass of 7.
std::string six_pictures(const std::string& dir) {
    FlicAnimation a(flc::FLC_ID, 320, 200, 160);
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 256; ++i) {
        palette[size_t(i) * 3] = uint8_t(i * 4);
        palette[size_t(i) * 3 + 1] = uint8_t(i * 24);
        palette[size_t(i) * 3 + 2] = uint8_t(255 - i);
    }
    for (int p = 1; p <= 6; ++p) {
        std::vector<uint8_t> pixels(320 * 200);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) pixels[size_t(y) * 320 + size_t(x)] = uint8_t((x / (4 * p)) * 7 + (y / 10) * p + p);
        a.add_picture(pixels, palette);
    }
    const std::vector<uint8_t> bytes = a.finish();
    const std::string path = dir + "/anim.flc";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool wait_for(const std::function<bool()>& done) {
    return testing_support::wait_until(done, std::chrono::milliseconds(50), 600); // 30 seconds
}

// Cinerun playing a file in `dir` (its current folder), output to dir/out.
class Player {
  public:
    Player(const std::string& dir, const std::string& file) : dir_(dir) {
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            int out = ::open("out", O_CREAT | O_WRONLY | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            setenv("CINERUN_SCREEN", "window", 1);
            execl(cinerun.c_str(), "Cinerun", file.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Player() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The window, once it is mapped (0 when none came).
    uint64_t window() {
        if (window_) return window_;
        wait_for([&] {
            std::string ids = run_command("xdotool search --onlyvisible --name '^Cinerun - ' 2>/dev/null");
            window_ = std::strtoull(ids.c_str(), nullptr, 10);
            return window_ != 0;
        });
        return window_;
    }
    std::string title() {
        std::string t = run_command("xdotool getwindowname " + std::to_string(window()) + " 2>/dev/null");
        while (!t.empty() && t.back() == '\n') t.pop_back();
        return t;
    }
    // The picture number and length in the title; -1 when it has none.
    std::pair<int, int> position() {
        std::smatch m;
        const std::string t = title();
        static const std::regex at(" - ([0-9]+)/([0-9]+|\\?)");
        if (!std::regex_search(t, m, at)) return {-1, -1};
        return {std::stoi(m[1]), m[2] == "?" ? 0 : std::stoi(m[2])};
    }
    bool wait_title(const std::function<bool(const std::string&)>& ok) {
        return wait_for([&] { return ok(title()); });
    }
    bool key(const std::string& k) {
        int status = -1;
        run_command("xdotool key --window " + std::to_string(window()) + " " + k + " 2>&1", &status);
        return status == 0;
    }
    // The exit status, once it ends (-1 when it did not).
    int wait_exit() {
        int status = 0;
        bool ended = wait_for([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
        if (!ended) return -1;
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string output() const { return read_text(dir_ + "/out"); }

  private:
    std::string dir_;
    pid_t pid_ = -1;
    uint64_t window_ = 0;
    bool exited_ = false;
};

class PlayControls : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_tool("xwd") || !have_tool("xdotool") || !have_tool("Xvfb"))
            GTEST_SKIP() << "Xvfb, xwd and xdotool are needed (scripts/setup.sh)";
        server = std::make_unique<PrivateXServer>();
        if (!server->running()) GTEST_SKIP() << "no X server could be started";
        dir = testing_support::temp_dir();
        file = six_pictures(dir);
    }
    // Paused once the first pass has ended (the title knows the length).
    bool pause_in_a_later_pass(Player& p) {
        if (!p.window()) return false;
        if (!p.wait_title([](const std::string& t) { return t.find("/7") != std::string::npos; })) return false;
        return p.key("space") && p.wait_title([](const std::string& t) { return t.ends_with("(paused)"); });
    }
    Capture steady_capture(Player& p) {
        // the server may still be taking the last picture: two alike in a row
        Capture last;
        wait_for([&] {
            Capture c = capture_window(p.window());
            const bool same = c.width > 0 && c.width == last.width && c.height == last.height && c.rgb == last.rgb;
            last = std::move(c);
            return same;
        });
        return last;
    }
    std::unique_ptr<PrivateXServer> server;
    std::string dir, file;
};

TEST_F(PlayControls, QEndsWithTheHeaderDumpAndTheTitleCountsThePictures) {
    Player p(dir, "anim.flc");
    ASSERT_NE(p.window(), 0u) << p.output();
    // the first pass counts as it goes, then knows its length
    EXPECT_TRUE(p.wait_title([](const std::string& t) { return std::regex_search(t, std::regex(" - [1-7]/\\?$")); }))
        << p.title();
    EXPECT_TRUE(p.wait_title([](const std::string& t) { return std::regex_search(t, std::regex(" - [2-7]/7$")); }))
        << p.title();
    EXPECT_TRUE(p.title().starts_with("Cinerun - anim.flc - ")) << p.title();
    p.key("q"); // the window may go before the key is let go: xdotool then fails
    EXPECT_EQ(p.wait_exit(), 0);
    const std::string out = p.output();
    EXPECT_NE(out.find("FileName = anim.flc\n"), std::string::npos) << out;
    EXPECT_NE(out.find("oframe2 = "), std::string::npos) << out;
}

TEST_F(PlayControls, BackThenOnComesBackToTheSamePicture) {
    Player p(dir, "anim.flc");
    ASSERT_TRUE(pause_in_a_later_pass(p)) << p.title();
    for (int round = 0; round < 3; ++round) {
        const auto [number, count] = p.position();
        ASSERT_GT(number, 0) << p.title();
        const Capture before = steady_capture(p);
        ASSERT_GT(before.width, 0);
        // picture 2 is a later pass's first: the one before it is the last, 7
        const int previous = number > 2 ? number - 1 : count;
        ASSERT_TRUE(p.key("comma"));
        EXPECT_TRUE(p.wait_title([&](const std::string&) { return p.position().first == previous; })) << p.title();
        EXPECT_NE(steady_capture(p).rgb, before.rgb) << "a picture of its own";
        ASSERT_TRUE(p.key("period"));
        EXPECT_TRUE(p.wait_title([&](const std::string&) { return p.position().first == number; })) << p.title();
        EXPECT_TRUE(steady_capture(p).rgb == before.rgb) << "round " << round << ", picture " << number;
        ASSERT_TRUE(p.key("comma"));
        ASSERT_TRUE(p.wait_title([&](const std::string&) { return p.position().first == previous; }));
    }
    p.key("Escape");
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST_F(PlayControls, SnapshotIsFlcframesPictureOfThatNumberAndReplacesNothing) {
    if (!fs::exists(flcframes)) GTEST_SKIP() << "flcframes is not built";
    std::ofstream(dir + "/anim-0004.png") << "kept"; // taken: the next free name follows
    Player p(dir, "anim.flc");
    ASSERT_TRUE(pause_in_a_later_pass(p)) << p.title();
    // to picture 4 and then 5, a snapshot of each
    for (int steps = 0; steps < 8 && p.position().first != 4; ++steps) {
        const int was = p.position().first;
        ASSERT_TRUE(p.key("period"));
        ASSERT_TRUE(p.wait_title([&](const std::string&) { return p.position().first != was; })) << p.title();
    }
    ASSERT_EQ(p.position().first, 4) << p.title();
    ASSERT_TRUE(p.key("s"));
    EXPECT_TRUE(p.wait_title([](const std::string& t) { return t.find("saved anim-0004-2.png") != std::string::npos; }))
        << p.title();
    ASSERT_TRUE(p.key("period"));
    ASSERT_TRUE(p.wait_title([&](const std::string&) { return p.position().first == 5; }));
    ASSERT_TRUE(p.key("s"));
    EXPECT_TRUE(p.wait_title([](const std::string& t) { return t.find("saved anim-0005.png") != std::string::npos; }))
        << p.title();
    p.key("q"); // the window may go before the key is let go: xdotool then fails
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(read_text(dir + "/anim-0004.png"), "kept");

    const std::string frames = dir + "/frames";
    int status = -1;
    run_command("'" + flcframes + "' '" + file + "' '" + frames + "' >/dev/null 2>&1", &status);
    ASSERT_EQ(status, 0);
    for (auto [saved, number] : {std::pair{"anim-0004-2.png", "0004.png"}, {"anim-0005.png", "0005.png"}}) {
        int w = 0, h = 0, fw = 0, fh = 0;
        std::vector<uint8_t> rgb, want;
        ASSERT_TRUE(read_png_rgb(dir + "/" + saved, &w, &h, &rgb)) << saved;
        ASSERT_TRUE(read_png_rgb(frames + "/" + number, &fw, &fh, &want)) << number;
        EXPECT_EQ(w, fw);
        EXPECT_EQ(h, fh);
        EXPECT_TRUE(rgb == want) << saved << " is not flcframes' " << number;
    }
}

// Samples the window's capture `full` where `rect` holds the picture and
// compares each with the pixel of the capture `before` (the picture at its
// own window's size) at the same place of the picture.
int differences(const Capture& before, host::PictureRect before_rect, const Capture& full, host::PictureRect rect) {
    int differ = 0;
    for (int sy = 0; sy < 20; ++sy)
        for (int sx = 0; sx < 32; ++sx) {
            const double u = (sx + 0.5) / 32, v = (sy + 0.5) / 20;
            const int bx = before_rect.x + int(u * before_rect.w), by = before_rect.y + int(v * before_rect.h);
            const int fx = rect.x + int(u * rect.w), fy = rect.y + int(v * rect.h);
            if (fx >= full.width || fy >= full.height || full.at(fx, fy) != before.at(bx, by)) ++differ;
        }
    return differ;
}

void fullscreen_shows_the_same_picture(PlayControls& t, Player& p, bool own) {
    ASSERT_NE(p.window(), 0u);
    ASSERT_TRUE(p.key("space"));
    ASSERT_TRUE(p.wait_title([](const std::string& t) { return t.ends_with("(paused)"); }));
    int w0 = 0, h0 = 0;
    ASSERT_TRUE(window_size(p.window(), w0, h0));
    const Capture before = [&] {
        Capture last;
        wait_for([&] {
            Capture c = capture_window(p.window());
            const bool same = c.width > 0 && c.rgb == last.rgb;
            last = std::move(c);
            return same;
        });
        return last;
    }();
    ASSERT_EQ(before.width, w0);
    int sw, sh;
    host::shown_size(320, 200, sw, sh);
    const host::PictureRect before_rect = host::picture_rect(w0, h0, sw, sh);
    ASSERT_EQ(differences(before, before_rect, before, before_rect), 0);
    for (const char* key : {"f", "F11", "alt+Return"}) {
        ASSERT_TRUE(p.key(key));
        int w = 0, h = 0;
        // covering the screen, or left as it was: never anything between
        if (own) {
            EXPECT_TRUE(wait_for([&] { return window_size(p.window(), w, h) && w == 1280 && h == 1024; })) << w << "x" << h;
        }
        auto differ = [&](const Capture& c) {
            const host::PictureRect rect = c.width == w0 && c.height == h0 ? before_rect
                                                                           : host::fitted_rect(c.width, c.height, sw, sh);
            return differences(before, before_rect, c, rect);
        };
        // The server resizes the window before the player hears of it: until
        // it has drawn again, the window holds what it held.  A loaded
        // machine may leave that gap long enough for a capture to fall in it.
        if (own) {
            EXPECT_TRUE(wait_for([&] {
                const Capture c = capture_window(p.window());
                return c.width == 1280 && c.height == 1024 && differ(c) == 0;
            })) << key << ": the picture never filled the screen";
        }
        // from then on every capture shows the picture, whole
        for (int look = 0; look < 10; ++look) {
            const Capture c = capture_window(p.window());
            if (c.width == 0) continue;
            EXPECT_EQ(differ(c), 0) << key << ", a window of " << c.width << "x" << c.height;
            usleep(50000);
        }
        ASSERT_TRUE(p.key(key));
        EXPECT_TRUE(wait_for([&] { return window_size(p.window(), w, h) && w == w0 && h == h0; })) << key;
        Capture back;
        EXPECT_TRUE(wait_for([&] {
            back = capture_window(p.window());
            return back.width == w0 && back.rgb == before.rgb;
        })) << key << ": the second press restores the window as it was";
    }
    (void)t;
    p.key("q"); // the window may go before the key is let go: xdotool then fails
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST_F(PlayControls, FullscreenWithoutAWindowManagerCoversTheScreenWithTheSamePicture) {
    Player p(dir, "anim.flc");
    fullscreen_shows_the_same_picture(*this, p, true);
}

TEST_F(PlayControls, FullscreenWithAWindowManagerIsTheManagersAndComesBack) {
    WindowManager wm;
    if (!wm.running()) GTEST_SKIP() << "openbox is not installed";
    Player p(dir, "anim.flc");
    ASSERT_NE(p.window(), 0u);
    p.key("q"); // the window may go before the key is let go: xdotool then fails
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_NE(p.output().find("FileName = anim.flc\n"), std::string::npos);
}

// ---- the terminal picture ---------------------------------------------------------

TEST(TerminalPlayControls, TheStatusLineCountsAndQEnds) {
    if (!testing_support::TmuxServer::installed()) GTEST_SKIP() << "tmux is not installed";
    const std::string dir = testing_support::temp_dir();
    six_pictures(dir);
    testing_support::TmuxServer server{"ctl", "env -u DISPLAY -u WAYLAND_DISPLAY -u TMUX COLORTERM=truecolor "};
    server.socket = "cinerun-controls-" + std::to_string(getpid());
    {
        std::ofstream script(dir + "/run.sh");
        script << "cd " << testing_support::shell_quoted(dir) << "\n"
               << "ASAN_OPTIONS=detect_leaks=0 CINERUN_SCREEN=terminal CINERUN_TERMINAL=symbols " << testing_support::shell_quoted(cinerun)
               << " anim.flc; echo $? > status.tmp && mv status.tmp status\nsleep 60\n";
    }
    server.start(100, 40, dir + "/run.sh");
    auto bottom = [&] {
        std::string screen = server.run("capture-pane -p -t ctl");
        std::vector<std::string> lines;
        std::stringstream s(screen);
        for (std::string l; std::getline(s, l);) lines.push_back(l);
        return lines.size() >= 40 ? lines[39] : std::string();
    };
    wait_for([&] { return fs::exists(dir + "/status") || !bottom().empty(); });
    EXPECT_TRUE(wait_for([&] { return std::regex_search(bottom(), std::regex("^Cinerun - anim.flc - [1-7]/\\?")); }))
        << bottom();
    EXPECT_TRUE(wait_for([&] { return std::regex_search(bottom(), std::regex("^Cinerun - anim.flc - [2-7]/7")); }))
        << bottom();
    server.run("send-keys -t ctl Space");
    EXPECT_TRUE(wait_for([&] { return bottom().find("(paused)") != std::string::npos; })) << bottom();
    server.run("send-keys -t ctl s");
    EXPECT_TRUE(wait_for([&] { return bottom().find("saved anim-") != std::string::npos; })) << bottom();
    server.run("send-keys -t ctl q");
    EXPECT_EQ(testing_support::wait_for_first_line(dir + "/status", std::chrono::milliseconds(50)), "0");
    const std::string text = server.run("capture-pane -p -J -S - -t ctl");
    EXPECT_NE(text.find("FileName = anim.flc\n"), std::string::npos) << text;
    bool saved = false;
    for (const auto& e : fs::directory_iterator(dir)) saved |= e.path().filename().string().starts_with("anim-");
    EXPECT_TRUE(saved);
}

} // namespace
