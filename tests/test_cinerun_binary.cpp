// The built Cinerun as a user runs it: keys from a pipe, and keys from a
// terminal, which must be read raw and given back as it was on every way
// out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "player_fixtures.h"

namespace {

using namespace player_fixtures;

const std::string program = std::string(BUILD_DIR) + "/Cinerun";

std::string sample_animation(uint32_t speed = 70) {
    FlicWriter w(FLC_ID, 320, 200, speed);
    for (int i = 0; i < 4; ++i) w.frame({{BLACK, {}}});
    return write_animation(w.finish(true));
}

using testing_support::run_shell;

std::string shell_word(const std::string& s) { return "'" + s + "'"; }

TEST(CinerunBinary, EscFromAPipeEndsPlaybackWithTheHeaderDump) {
    std::string anim = sample_animation();
    const struct {
        const char* option;
        bool loading_line;
    } cases[] = {{"", true}, {" -d", false}};
    for (auto& c : cases) {
        auto r = run_shell("printf '\\033' | " + shell_word(program) + " " + shell_word(anim) + c.option + " 2>/dev/null");
        ASSERT_TRUE(WIFEXITED(r.status)) << c.option;
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << c.option;
        EXPECT_EQ(r.out.rfind(banner, 0), 0u) << r.out;
        EXPECT_EQ(r.out.find("Loading \"" + anim + "\"") != std::string::npos, c.loading_line) << r.out;
        EXPECT_NE(r.out.find("FileName = " + anim + "\nHeader id = AF12\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\noframe2 = "), std::string::npos) << r.out;
    }
}

TEST(CinerunBinary, NoArgumentShowsUsageAndExitsWithTwenty) {
    auto r = run_shell(shell_word(program) + " </dev/null 2>/dev/null");
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 20);
    EXPECT_EQ(r.out, banner +
                         "Usage:  Cinerun FileName.FLC [-options]\n\nOptions:\n\t-d   play directly from disk (don't "
                         "load into RAM)\n");
}

TEST(CinerunBinary, MissingFileExitsWithTen) {
    std::string missing = testing_support::temp_dir() + "/none.flc";
    auto r = run_shell(shell_word(program) + " " + shell_word(missing) + " </dev/null 2>/dev/null");
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 10);
    EXPECT_EQ(r.out, banner + "Error opening file \"" + missing + "\".\n");
}

// The command line's name is the host's own: one that is no UTF-8 (as old
// archives unpacked here often have) is opened byte for byte, and told back
// as given to a pipe.
TEST(CinerunBinary, ANameThatIsNotUtf8IsOpenedAsGiven) {
    const std::string anim = sample_animation();
    const std::string named = testing_support::temp_dir() + "/bad\377\376utf8.flc";
    ASSERT_EQ(std::rename(anim.c_str(), named.c_str()), 0);
    auto r = run_shell("printf '\\033' | " + shell_word(program) + " " + shell_word(named) + " 2>/dev/null");
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.out;
    EXPECT_NE(r.out.find("Loading \"" + named + "\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("FileName = " + named + "\nHeader id = AF12\n"), std::string::npos) << r.out;
}

// The player's own answer to a file shorter than its header says, exactly,
// and a note beside it on standard error.
TEST(CinerunBinary, AFileShorterThanItsHeaderSaysIsToldWhatIsMissing) {
    FlicWriter w(FLC_ID, 8, 8, 70);
    w.frame({{BLACK, {}}});
    std::vector<uint8_t> bytes = w.finish(true);
    const uint32_t whole = uint32_t(bytes.size());
    w.put_u32(0, whole + 37);
    const std::string anim = write_animation(w.bytes);
    const std::string err = testing_support::temp_dir() + "/err";
    auto r = run_shell(shell_word(program) + " " + shell_word(anim) + " </dev/null 2>" + shell_word(err));
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_EQ(r.out.rfind(banner + "Loading \"" + anim + "\", " + std::to_string(whole + 37) +
                              " bytes, 1 frames...\nError reading file (EOF)\nFileName = " + anim + "\n",
                          0),
              0u)
        << r.out;
    EXPECT_EQ(testing_support::read_text(err),
              "Cinerun: " + anim + " is 37 bytes shorter than its header says; -d plays what it holds\n");
}

// Cinerun in a terminal of its own (a pseudo-terminal whose other side the
// test holds).  The test keeps the terminal's own side open too, so its
// settings outlive the program and can be read afterwards.
struct InTerminal {
    pid_t pid = -1;
    int master = -1, slave = -1;
    termios initial{};
    std::string out;

    explicit InTerminal(const std::string& anim) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
        // as the terminal was before the program could touch it: read after
        // the fork, a quick child may already have made it raw
        tcgetattr(slave, &initial);
        pid = fork();
        if (pid == 0) {
            setsid();
            // the terminal is under test here, not the window
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execl(program.c_str(), program.c_str(), anim.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~InTerminal() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    termios settings() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    void drain() {
        char buf[4096];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, size_t(n));
        }
    }
    // Waits (a bounded time) until `ready` holds; false if it never did.
    template <typename F> bool await(F ready) {
        for (int i = 0; i < 2000; ++i) {
            drain();
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Waits (a bounded time) until the program has stopped.
    bool await_stop() {
        int status = 0;
        return await([&] { return waitpid(pid, &status, WNOHANG | WUNTRACED) == pid && WIFSTOPPED(status); });
    }
    // How the program ended, or -1 when it did not end in a bounded time.
    int wait_end() {
        int status = -1;
        bool done = await([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        if (!done) return -1;
        drain();
        pid = -1;
        return status;
    }
};

bool raw(const termios& t) { return !(t.c_lflag & (ICANON | ECHO)); }

TEST(CinerunBinary, TerminalIsReadRawAndRestoredOnEveryWayOut) {
    // A slow animation (a picture every 9 ticks), so the ways out find it playing.
    std::string anim = sample_animation(500);
    const struct {
        const char* way;
        const char* typed; // typed on the terminal, or nullptr
        int signal;        // sent to the program, or 0
        int end_signal;    // what ends it: 0 for an exit with code 0
    } cases[] = {
        {"Esc", "\x1b", 0, 0},
        {"Ctrl-C", "\x03", 0, SIGINT},
        {"SIGTERM", nullptr, SIGTERM, SIGTERM},
        {"SIGHUP", nullptr, SIGHUP, SIGHUP},
        {"SIGPIPE", nullptr, SIGPIPE, SIGPIPE},
        {"SIGUSR1", nullptr, SIGUSR1, SIGUSR1},
    };
    for (auto& c : cases) {
        InTerminal t(anim);
        ASSERT_GT(t.pid, 0);
        const termios before = t.initial;
        ASSERT_FALSE(raw(before));
        ASSERT_TRUE(t.await([&] { return raw(t.settings()); })) << c.way << ": the terminal was never set raw";
        EXPECT_EQ(t.settings().c_cc[VMIN], 0) << "reads must not wait for a key";
        EXPECT_TRUE(t.settings().c_oflag & OPOST) << "line output stays normal";
        if (c.typed) {
            ASSERT_EQ(write(t.master, c.typed, 1), 1);
        }
        if (c.signal) kill(t.pid, c.signal);
        int status = t.wait_end();
        ASSERT_NE(status, -1) << c.way << ": the program did not end";
        if (c.end_signal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.end_signal) << c.way << " status " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.way << " status " << status;
            // the terminal's own line ends: the program's output was not made raw
            EXPECT_NE(t.out.find("\r\nVersion 3.02\r\n"), std::string::npos) << t.out;
            EXPECT_NE(t.out.find("oframe2 = "), std::string::npos) << t.out;
        }
        const termios after = t.settings();
        EXPECT_EQ(after.c_lflag, before.c_lflag) << c.way << ": local modes not restored";
        EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]) << c.way;
        EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]) << c.way;
    }
}

// A name whose control characters would retitle and recolour a terminal:
// shown escaped on one, and as given to a pipe, whose reader knows the file
// by its bytes.
TEST(CinerunBinary, ANameWithControlCharactersIsShownEscapedOnATerminalOnly) {
    const std::string dir = testing_support::temp_dir();
    const std::string named = dir + "/\x1b]2;owned\a\x1b[31mx.flc";
    const std::string shown = dir + "/\\e]2;owned\\a\\e[31mx.flc";
    ASSERT_EQ(std::rename(sample_animation().c_str(), named.c_str()), 0);

    InTerminal t(named);
    ASSERT_GT(t.pid, 0);
    ASSERT_TRUE(t.await([&] { return raw(t.settings()); }));
    ASSERT_EQ(write(t.master, "\x1b", 1), 1);
    const int status = t.wait_end();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(t.out.find("Loading \"" + shown + "\""), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("FileName = " + shown + "\r\n"), std::string::npos) << t.out;
    // (the status line is the terminal picture's, tested with it)
    EXPECT_EQ(t.out.find("Loading \"" + named), std::string::npos) << "the name's own escapes reached the terminal";
    EXPECT_EQ(t.out.find("FileName = " + named), std::string::npos) << "the name's own escapes reached the terminal";

    auto r = run_shell("printf '\\033' | " + shell_word(program) + " " + shell_word(named) + " 2>/dev/null");
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_NE(r.out.find("Loading \"" + named + "\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("FileName = " + named + "\n"), std::string::npos) << r.out;
}

// A picture a minute (the cap of a damaged speed): Esc typed on the terminal
// ends the wait at once, well before the next picture is due.
TEST(CinerunBinary, EscOnTheTerminalEndsALongWaitAtOnce) {
    std::string anim = sample_animation(4'000'000'000u);
    InTerminal t(anim);
    ASSERT_GT(t.pid, 0);
    ASSERT_TRUE(t.await([&] { return raw(t.settings()); })) << "the terminal was never set raw";
    ASSERT_EQ(write(t.master, "\x1b", 1), 1);
    // wait_end gives up after 10 s, far less than the minute of the wait
    int status = t.wait_end();
    ASSERT_NE(status, -1) << "the wait did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(t.out.find("oframe2 = "), std::string::npos) << t.out;
}

// Cinerun without a screen, its keys from a pipe whose writing end the test
// holds, and its output read back from a file.
struct FromAPipe {
    pid_t pid = -1;
    int keys = -1;
    std::string out_path = testing_support::temp_dir() + "/pipe-run.out";
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    FromAPipe(const std::string& anim, const std::string& written_first) {
        int p[2];
        if (pipe(p) != 0) return;
        if (!written_first.empty() && write(p[1], written_first.data(), written_first.size()) < 0) return;
        pid = fork();
        if (pid == 0) {
            setenv("CINERUN_SCREEN", "none", 1);
            dup2(p[0], 0);
            int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            close(p[1]);
            execl(program.c_str(), program.c_str(), anim.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(p[0]);
        keys = p[1];
    }
    ~FromAPipe() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (keys >= 0) close(keys);
    }
    std::string out() const { return testing_support::read_text(out_path); }
    // How the program ended, or -1 when it had not within `limit`.
    int wait_end(std::chrono::seconds limit) {
        int status = -1;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }
    double seconds_run() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
};

// A picture a minute: an Esc that comes down the pipe while the player waits
// ends the wait at once, as one typed on a terminal does.
TEST(CinerunBinary, EscArrivingInAPipeDuringALongWaitEndsItAtOnce) {
    std::string anim = sample_animation(4'000'000'000u);
    FromAPipe run(anim, "");
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(testing_support::wait_until([&] { return run.out().find("Loading") != std::string::npos; },
                                            std::chrono::milliseconds(5), 4000));
    // well inside the minute's wait that follows the first picture
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(write(run.keys, "\x1b", 1), 1);
    int status = run.wait_end(std::chrono::seconds(20));
    ASSERT_NE(status, -1) << "the wait did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(run.out().find("oframe2 = "), std::string::npos) << run.out();
}

// Keys written before the player waits are typed ahead: each is taken at the
// player's check after a picture, so an Esc behind another key ends playback
// only after the next picture's whole wait (18 ticks, about a second here).
TEST(CinerunBinary, KeysAlreadyInThePipeWaitForThePlayersNextCheck) {
    std::string anim = sample_animation(1000);
    FromAPipe run(anim, "x\x1b");
    ASSERT_GT(run.pid, 0);
    int status = run.wait_end(std::chrono::seconds(20));
    ASSERT_NE(status, -1) << "playback did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GE(run.seconds_run(), 0.8) << "the Esc cut the wait short";
    EXPECT_NE(run.out().find("oframe2 = "), std::string::npos) << run.out();
}

TEST(CinerunBinary, CtrlZGivesTheTerminalBackUntilThePlayerGoesOn) {
    InTerminal t(sample_animation(500));
    ASSERT_GT(t.pid, 0);
    const termios before = t.initial;
    ASSERT_TRUE(t.await([&] { return raw(t.settings()); }));
    ASSERT_EQ(write(t.master, "\x1a", 1), 1);
    ASSERT_TRUE(t.await_stop()) << "Ctrl-Z did not stop the player";
    EXPECT_EQ(t.settings().c_lflag, before.c_lflag) << "stopped, but the terminal is still raw";
    kill(-t.pid, SIGCONT); // as a shell's fg does: to the whole process group
    EXPECT_TRUE(t.await([&] { return raw(t.settings()); })) << "going on, the player must read raw again";
    ASSERT_EQ(write(t.master, "\x1b", 1), 1);
    int status = t.wait_end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(t.settings().c_lflag, before.c_lflag);
}

} // namespace
