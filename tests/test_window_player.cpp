// Cinerun in a real window on the machine's own clock, the whole program run
// in process: pause and step, Esc and closing at once whatever the delay,
// every picture and every colour change of a file that never waits shown,
// the title, and the zoom to the picture's area.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>

#include "base/dac_colour.h"
#include "player_fixtures.h"
#include "tools/flic_writer.h"
#include "window_fixture.h"

namespace {

using namespace window_fixture;
namespace pf = player_fixtures;

// `count` pictures of width x height, picture k filled with colour k + 1.
std::vector<uint8_t> numbered_pictures(int width, int height, int count, uint32_t speed) {
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 256; ++i) {
        palette[i * 3 + 0] = uint8_t((i * 40) & 0xFC);
        palette[i * 3 + 1] = uint8_t((i * 90) & 0xFC);
        palette[i * 3 + 2] = uint8_t((255 - i * 30) & 0xFC);
    }
    FlicAnimation a(FLC_ID, uint16_t(width), uint16_t(height), speed);
    for (int k = 0; k < count; ++k) a.add_picture(std::vector<uint8_t>(size_t(width) * height, uint8_t(k + 1)), palette);
    return a.finish();
}

// A colour-cycling file: the first frame paints the picture in colour 1, each
// of the 59 after it holds one COLOR_256 chunk that sets colour 1 anew.
std::vector<uint8_t> colour_cycle(uint32_t speed) {
    FlicWriter w(FLC_ID, 320, 200, speed);
    std::vector<uint8_t> palette(768, 0);
    palette[3] = 200;
    std::vector<uint8_t> picture(320 * 200, 1);
    w.frame({{4, encode_palette_packets({{0, palette}})}, {15, encode_byte_run(picture.data(), 320, 200)}});
    for (int k = 1; k < 60; ++k)
        w.frame({{4, encode_palette_packets({{1, {uint8_t(k * 4), uint8_t(252 - k * 4), uint8_t((k * 40) & 0xFC)}}})}});
    return w.finish();
}

// Blocks of 8 x 8 pixels in many colours, twice the same picture.
std::vector<uint8_t> block_picture(int width, int height) {
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 256; ++i) {
        palette[i * 3 + 0] = uint8_t((i * 4) & 0xFC);
        palette[i * 3 + 1] = uint8_t((i * 24) & 0xFC);
        palette[i * 3 + 2] = uint8_t((255 - i) & 0xFC);
    }
    std::vector<uint8_t> picture(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture[size_t(y) * width + x] = uint8_t((x / 8) * 5 + (y / 8) * 11 + 1);
    FlicAnimation a(FLC_ID, uint16_t(width), uint16_t(height), 20);
    a.add_picture(picture, palette);
    a.add_picture(picture, palette);
    return a.finish();
}

// The colour index at the centre of the screen: which picture is up.
uint8_t picture_at_centre() {
    pc::ScreenView v = pc::screen();
    if (!v.graphics) return 0;
    return v.video_memory[size_t(v.height / 2) * v.bytes_per_line + v.width / 2];
}

class WindowPlayer : public WindowTest {
  protected:
    using Clock = std::chrono::steady_clock;

    // Plays `path` in a window; `on_read` sees every tick read with the
    // seconds since the window opened, and says Esc by returning true (or
    // sends keys itself).  A run that does not end within 30 seconds is
    // ended here and fails.
    int play(const std::string& path, bool real_clock, const std::function<void(double)>& on_read) {
        auto c = window_pc();
        c.driven_clock = !real_clock;
        c.start_tick = 1000;
        c.ticks_per_read = real_clock ? 0 : 1;
        c.keys = pc::KeySource::none;
        Clock::time_point started = Clock::now(), opened{};
        c.on_tick_read = [&](uint64_t) {
            if (ended_here) return;
            double total = std::chrono::duration<double>(Clock::now() - started).count();
            if (total > 30) {
                ADD_FAILURE() << "playback did not end";
                end_playback();
                return;
            }
            if (!host::window_is_open()) {
                if (opened == Clock::time_point{} && total > 5) {
                    no_window = true; // none could be opened: end here and skip
                    end_playback();
                }
                return;
            }
            if (opened == Clock::time_point{}) opened = Clock::now();
            on_read(std::chrono::duration<double>(Clock::now() - opened).count());
        };
        pc::install(c); // with the tests' switches, which host::install would not fit
        host::attach(host::Display::window);
        int code = pf::run_cinerun({path});
        returned = Clock::now();
        return code;
    }

    void expect_the_header_dump(const std::string& path) {
        std::string out = pf::output_after_banner();
        EXPECT_NE(out.find("FileName = " + path + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("oframe2 = "), std::string::npos) << out;
    }

    // Esc, once: playback ends at its next wait.
    void end_playback() {
        ended_here = true;
        pc::push_key(27, 1);
        pc::end_waits_now();
    }

    bool ended_here = false, no_window = false;
    Clock::time_point returned{};
};

#define SKIP_WITHOUT_PLAYER_WINDOW()                                                                                  \
    if (no_window) GTEST_SKIP() << "no window could be opened on this display"

// The program itself, in a process of its own: a paused machine holds the
// program where it stands, so the test looks from outside, as a person does.
class CinerunProcess {
  public:
    explicit CinerunProcess(const std::string& path) {
        out_path_ = testing_support::temp_dir() + "/cinerun-out.txt";
        int keys[2];
        if (pipe2(keys, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(keys[0], 0); // a pipe that never ends: the keys come from the window
            int out = ::open(out_path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
            dup2(out, 1);
            int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 2);
            const std::string program = std::string(BUILD_DIR) + "/Cinerun";
            execl(program.c_str(), "Cinerun", path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(keys[0]);
        keys_ = keys[1];
    }
    ~CinerunProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (keys_ >= 0) ::close(keys_);
    }
    // The window once it is there (at most about 10 seconds), 0 when none came.
    uint64_t window() {
        for (int i = 0; i < 100; ++i) {
            std::string ids = run_command("xdotool search --name '^Cinerun - ' 2>/dev/null");
            if (!ids.empty()) return std::strtoull(ids.c_str(), nullptr, 10);
            usleep(100000);
        }
        return 0;
    }
    // The exit status, or -1 when it has not ended within `seconds`.
    int wait_for_end(double seconds) {
        for (int i = 0; i < int(seconds * 100); ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }
    std::string output() const { return testing_support::read_text(out_path_); }

  private:
    pid_t pid_ = -1;
    int keys_ = -1;
    std::string out_path_;
};

TEST_F(WindowPlayer, PauseHoldsThePictureStepShowsOneMoreSpaceResumesAndEscWhilePausedEnds) {
    const int count = 8;
    std::string path = pf::write_animation(numbered_pictures(64, 40, count, 110)); // 2 ticks a picture
    CinerunProcess cinerun(path);
    const uint64_t id = cinerun.window();
    if (!id) GTEST_SKIP() << "no window could be opened on this display";
    // which picture the window shows: its centre's colour, as numbered_pictures gives it
    auto shown = [&]() -> int {
        for (int attempt = 0; attempt < 5; ++attempt) {
            Capture c = capture_window(id);
            if (c.width == 0) continue;
            uint32_t rgb = c.at(c.width / 2, c.height / 2);
            for (int k = 1; k <= count; ++k) {
                uint32_t want = uint32_t(base::dac_to_8bit(uint8_t(((k * 40) & 0xFC) >> 2))) << 16 |
                                uint32_t(base::dac_to_8bit(uint8_t(((k * 90) & 0xFC) >> 2))) << 8 |
                                base::dac_to_8bit(uint8_t(((255 - k * 30) & 0xFC) >> 2));
                if (rgb == want) return k;
            }
        }
        return -1;
    };
    auto keys = [&](const char* k) {
        return run_command("xdotool key --window " + hex_id(id) + " " + k + " 2>&1; echo $?") == "0\n";
    };
    auto title = [&] { return window_property(id, "WM_NAME"); };
    usleep(500000);
    ASSERT_TRUE(keys("space"));
    usleep(400000);
    const int held = shown();
    ASSERT_GE(held, 1);
    EXPECT_NE(title().find(" (paused)\""), std::string::npos) << title();
    usleep(700000);
    EXPECT_EQ(shown(), held) << "the paused picture stands still";

    ASSERT_TRUE(keys("period"));
    usleep(600000);
    EXPECT_EQ(shown(), held % count + 1) << "one step, one picture";
    EXPECT_NE(title().find(" (paused)\""), std::string::npos) << "and paused again: " << title();

    ASSERT_TRUE(keys("space"));
    std::set<int> playing;
    for (int i = 0; i < 10; ++i) {
        usleep(80000);
        playing.insert(shown());
    }
    EXPECT_GE(playing.size(), 3u) << "playing on after Space";
    EXPECT_EQ(title().find("(paused)"), std::string::npos) << title();

    ASSERT_TRUE(keys("space"));
    usleep(400000);
    EXPECT_NE(title().find(" (paused)\""), std::string::npos) << title();
    // xdotool may fail on the key's release: the program can end and take
    // its window away first.  Its end is what tells the key came.
    keys("Escape");
    EXPECT_EQ(cinerun.wait_for_end(10), 0);
    std::string out = cinerun.output();
    EXPECT_NE(out.find("FileName = " + path + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("oframe2 = "), std::string::npos) << out;
}

struct Ending {
    const char* name;
    bool close; // the window's close button rather than Esc
};

class WindowPlayerEnding : public WindowPlayer, public ::testing::WithParamInterface<Ending> {};

TEST_P(WindowPlayerEnding, EndsAFileOfFiveSecondsAPictureAtOnce) {
#ifndef WINDOW_FIXTURE_HAS_XLIB
    if (GetParam().close) GTEST_SKIP() << "the X11 headers are needed to send the close request";
#endif
    std::string path = pf::write_animation(numbered_pictures(64, 40, 3, 5000)); // 90 ticks a picture
    Clock::time_point sent{};
    int code = play(path, true, [&](double t) {
        if (sent != Clock::time_point{} || t < 0.5) return;
        sent = Clock::now();
        if (GetParam().close) EXPECT_TRUE(send_close_request(host::window_native_id()));
        else EXPECT_TRUE(send_keys("Escape"));
    });
    SKIP_WITHOUT_PLAYER_WINDOW();
    ASSERT_NE(sent, Clock::time_point{});
    EXPECT_EQ(code, 0);
    expect_the_header_dump(path);
    // the wait of five seconds did not run out (bench/ measures how soon)
    EXPECT_LT(std::chrono::duration<double>(returned - sent).count(), 3.0);
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowPlayerEnding,
                         ::testing::Values(Ending{"Esc", false}, Ending{"Close", true}),
                         [](const auto& info) { return info.param.name; });

// Counts what the program put out (changes seen at its tick reads) against
// the pictures the window drew meanwhile.
struct Shown {
    int changes = 0;
    uint64_t frames_before = 0;
    double started = -1;

    // The first read at `t` (seconds since the window opened) starts the count.
    void begin_at(double t) {
        if (started >= 0) return;
        started = t;
        frames_before = host::window_frames_shown();
    }
};

TEST_F(WindowPlayer, EveryColourOfAPaletteOnlyFrameIsShown) {
    std::string path = pf::write_animation(colour_cycle(70)); // the first frame waits a tick, the others never
    Shown s;
    uint8_t last[3] = {0xFF, 0xFF, 0xFF};
    int checked = 0;
    int code = play(path, true, [&](double t) {
        s.begin_at(t);
        pc::ScreenView v = pc::screen();
        if (std::memcmp(last, v.dac[1], 3) != 0) {
            std::memcpy(last, v.dac[1], 3);
            ++s.changes;
            // now and then: the window holds the colour as the DAC has it
            if (s.changes % 40 == 20 && checked < 3) {
                ++checked;
                EXPECT_TRUE(window_shows_screen(40));
            }
        }
        // a pass and more, however long a loaded machine takes for it
        if (t - s.started > 2.5 && s.changes >= 60 && !ended_here) {
            end_playback();
        }
    });
    SKIP_WITHOUT_PLAYER_WINDOW();
    EXPECT_EQ(code, 0);
    uint64_t frames = host::window_frames_shown() - s.frames_before;
    EXPECT_GE(s.changes, 60) << "a pass and more of colour changes";
    EXPECT_GE(double(frames), 0.9 * s.changes) << frames << " pictures drawn for " << s.changes << " colours";
}

TEST_F(WindowPlayer, EveryPictureOfAFileThatNeverWaitsIsShown) {
    std::string path = pf::write_animation(numbered_pictures(64, 40, 10, 0)); // speed 0: no waiting at all
    Shown s;
    uint8_t last = 0;
    int code = play(path, true, [&](double t) {
        s.begin_at(t);
        uint8_t id = picture_at_centre();
        if (id != last) {
            last = id;
            ++s.changes;
        }
        if (t - s.started > 1.5 && s.changes >= 30 && !ended_here) {
            end_playback();
        }
    });
    SKIP_WITHOUT_PLAYER_WINDOW();
    EXPECT_EQ(code, 0);
    uint64_t frames = host::window_frames_shown() - s.frames_before;
    EXPECT_GE(s.changes, 30);
    EXPECT_GE(double(frames), 0.9 * s.changes) << frames << " pictures drawn for " << s.changes << " put out";
}

TEST_F(WindowPlayer, TheTitleNamesTheFileAndTheWindowHasItsClassAndIconName) {
    std::string path = pf::write_animation(block_picture(64, 40));
    std::string title, icon, window_class;
    int code = play(path, false, [&](double t) {
        if (!title.empty() || t < 0.2) return;
        uint64_t id = host::window_native_id();
        title = window_property(id, "WM_NAME");
        icon = window_property(id, "WM_ICON_NAME");
        window_class = window_property(id, "WM_CLASS");
        pc::push_key(27, 1);
    });
    SKIP_WITHOUT_PLAYER_WINDOW();
    EXPECT_EQ(code, 0);
    // the file, then where the picture is in the loop
    EXPECT_TRUE(title.starts_with("\"Cinerun - " + path + " - ")) << title;
    EXPECT_EQ(icon, title);
    // the program's name as the tests run it, its first letter a capital as the class
    std::string name = program_invocation_short_name;
    std::string group = name;
    group[0] = char(std::toupper(uint8_t(group[0])));
    EXPECT_EQ(window_class, "\"" + name + "\", \"" + group + "\"");
}

TEST_F(WindowPlayer, ZoomShowsThePicturesAreaFillingTheWindowsWidthOrHeightAndBack) {
    std::string path = pf::write_animation(block_picture(320, 240)); // the 640 x 400 mode, centred in it
    int phase = 0;
    std::string first;
    int zoomed_mismatches = -1, whole_mismatches = -1;
    host::PictureRect drawn;
    int code = play(path, false, [&](double t) {
        if (t < 0.3 || phase == 2) return;
        pc::ScreenView v = pc::screen();
        if (v.vesa_mode != 0x100) return;
        if (phase == 0) {
            ASSERT_TRUE(send_keys("z"));
            for (int attempt = 0; attempt < 30 && zoomed_mismatches != 0; ++attempt) {
                let_the_back_end_run(1);
                Capture c = capture_window(host::window_native_id());
                if (c.width == 0) continue;
                // 320 x 240 with square pixels, as large as the window lets it
                double scale = std::min(c.width / 320.0, c.height / 240.0);
                drawn.w = int(320 * scale + 0.5);
                drawn.h = int(240 * scale + 0.5);
                drawn.x = (c.width - drawn.w) / 2;
                drawn.y = (c.height - drawn.h) / 2;
                zoomed_mismatches = compare_part(c, pc::screen(), {160, 80, 320, 240}, drawn, 8, &first);
                usleep(50000);
            }
            phase = 1;
            ASSERT_TRUE(send_keys("z"));
            return;
        }
        whole_mismatches = window_shows_screen(8) ? 0 : 1;
        phase = 2;
        pc::push_key(27, 1);
    });
    SKIP_WITHOUT_PLAYER_WINDOW();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(zoomed_mismatches, 0) << first;
    EXPECT_EQ(whole_mismatches, 0) << "z again: the whole mode";
}

} // namespace
