// The terminal's answers met as a hostile terminal or a quick typist would
// send them: answers that never end, keys that look like the start of one,
// numbers too large for arithmetic, errors that hold "OK"; read by the
// answer reader alone, and by the built Cinerun in a pseudo-terminal whose
// other end answers so.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/terminal_query.h"
#include "support/test_support.h"
#include "tools/flic_writer.h"

namespace {

using host::AnswerReader;

std::string feed(AnswerReader& reader, const std::string& bytes, bool more_follows = true) {
    return reader.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), more_follows);
}

// Each answer, or what looks like one, fed whole: what is taken, what is
// left as keys, and what the answers say.
TEST(TerminalAnswers, OnlyWhatHasTheFormOfAnAnswerIsTaken) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string typed; // after the wait
        bool kitty, truecolor, answered;
        int cell_width, cell_height;
    } cases[] = {
        {"kitty's OK", "\x1b_Gi=31;OK\x1b\\", "", true, false, false, 0, 0},
        {"an error whose text holds ;OK", "\x1b_Gi=31;ENOENT:no;OK\x1b\\", "", false, false, false, 0, 0},
        {"OK and more", "\x1b_Gi=31;OKAY\x1b\\", "", false, false, false, 0, 0},
        {"OK for another id", "\x1b_Gi=310;OK\x1b\\", "", false, false, false, 0, 0},
        {"cells of 10 x 20", "\x1b[6;20;10t", "", false, false, false, 10, 20},
        {"cells too large to multiply", "\x1b[6;2147483647;2147483647t", "", false, false, false, 0, 0},
        {"cells of 0 pixels", "\x1b[6;0;0t", "", false, false, false, 0, 0},
        {"cells larger than a screen", "\x1b[6;5000;9t", "", false, false, false, 0, 0},
        {"the colour kept", "\x1bP1$r48:2::1:2:3m\x1b\\", "", false, true, false, 0, 0},
        {"the colour not known", "\x1bP0$r48:2::1:2:3m\x1b\\", "", false, false, false, 0, 0},
        {"device attributes with an attribute too large", "\x1b[?62;99999999;4c", "", false, false, true, 0, 0},
        // what a person types is given back, in order
        {"Alt+P", "\x1bP", "\x1bP", false, false, false, 0, 0},
        {"Alt+P, then a letter", "\x1bPq", "\x1bPq", false, false, false, 0, 0},
        {"Alt+_ then G and text", "\x1b_Gx y\x1b[A", "\x1b_Gx y\x1b[A", false, false, false, 0, 0},
        {"Ctrl+PgDn", "\x1b[6;5~", "\x1b[6;5~", false, false, false, 0, 0},
        {"a string command with a control byte in it", "\x1b_Gi=31;O\nK\x1b\\", "\x1b_Gi=31;O\nK\x1b\\", false, false,
         false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerReader reader;
        std::string typed = feed(reader, c.bytes);
        typed += reader.give_back(0);
        EXPECT_EQ(typed, c.typed);
        EXPECT_EQ(reader.answers().kitty, c.kitty);
        EXPECT_EQ(reader.answers().truecolor, c.truecolor);
        EXPECT_EQ(reader.answers().answered, c.answered);
        EXPECT_EQ(reader.answers().cell_width, c.cell_width);
        EXPECT_EQ(reader.answers().cell_height, c.cell_height);
    }
}

// An answer that never ends holds nothing past its limit: what follows it
// is keys again, Esc and q included.
TEST(TerminalAnswers, AnAnswerThatNeverEndsHoldsNoMoreThanItsLimit) {
    for (const std::string start : {"\x1b_Gi=31;", "\x1bP1$r", "\x1b[?62;"}) {
        SCOPED_TRACE(start.substr(1));
        AnswerReader reader;
        std::string typed = feed(reader, start);
        const std::string digits(AnswerReader::longest_answer, start[1] == '[' ? '1' : 'q');
        typed += feed(reader, digits);
        typed += feed(reader, "\x1bq");
        EXPECT_EQ(typed.size(), start.size() + digits.size() + 2) << "everything given back";
        EXPECT_EQ(typed.substr(typed.size() - 2), "\x1bq");
    }
}

// What is cut off when the wait ends is given back; after the questions
// are no longer out, every byte is a key, even one that has an answer's form.
TEST(TerminalAnswers, AfterTheWaitNothingIsHeldAndAfterTheQuestionNothingIsTaken) {
    AnswerReader reader;
    EXPECT_EQ(feed(reader, "a\x1b_Gi=31;O"), "a");
    EXPECT_EQ(reader.give_back(60'000'000'000), "") << "within its wait it may still end";
    EXPECT_EQ(reader.give_back(0), "\x1b_Gi=31;O");
    EXPECT_EQ(feed(reader, "\x1b[?62;4"), "");
    EXPECT_EQ(reader.stop(), "\x1b[?62;4");
    EXPECT_FALSE(reader.reading());
    EXPECT_EQ(feed(reader, "\x1b_Gi=31;OK\x1b\\\x1b[?62;4c"), "\x1b_Gi=31;OK\x1b\\\x1b[?62;4c");
    EXPECT_FALSE(reader.answers().kitty);
    EXPECT_FALSE(reader.answers().sixels);
}

// The built Cinerun in a pseudo-terminal, no window, its kind to be asked:
// the terminal's other end answers as `answer` says, then q is typed.  What
// was never an answer is the person's keys after the wait (an Esc among
// them ends playback, as it would have before the question); whatever the
// answer was, q still ends it.
class CinerunAnswered : public ::testing::Test {
  protected:
    std::string dir = testing_support::temp_dir();
    void SetUp() override {
        FlicWriter w(0xAF12, 320, 200, 100);
        std::vector<uint8_t> pixels(320 * 200);
        for (int f = 0; f < 100; ++f) {
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 320; ++x) pixels[size_t(y) * 320 + x] = uint8_t(x / 32 == f % 10 ? 15 : 1);
            w.frame({{15, encode_byte_run(pixels.data(), 320, 200)}});
        }
        testing_support::write_file(dir + "/long.flc", w.finish());
    }
    // How long from the answer to the program's end; -1 when it did not end.
    double seconds_to_end_after(const std::string& answer) {
        int master = -1;
        winsize ws{30, 100, 0, 0};
        const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
        if (pid == 0) {
            for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "CINERUN_TERMINAL", "TMUX", "KITTY_WINDOW_ID",
                                  "TERM_PROGRAM", "COLORTERM"})
                unsetenv(v);
            setenv("CINERUN_SCREEN", "terminal", 1);
            setenv("TERM", "xterm-256color", 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            if (chdir(dir.c_str()) != 0) _exit(99);
            const std::string cinerun = std::string(BUILD_DIR) + "/Cinerun";
            execl(cinerun.c_str(), cinerun.c_str(), "long.flc", static_cast<char*>(nullptr));
            _exit(98);
        }
        using clock = std::chrono::steady_clock;
        std::string out;
        auto pump = [&](int ms) {
            const auto end = clock::now() + std::chrono::milliseconds(ms);
            while (clock::now() < end) {
                pollfd p{master, POLLIN, 0};
                if (poll(&p, 1, 10) <= 0) continue;
                char buf[4096];
                const ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0) return;
                out.append(buf, size_t(n));
            }
        };
        // the questions, then the answer while they are out
        const auto asked_by = clock::now() + std::chrono::seconds(10);
        while (out.find("\x1b[c") == std::string::npos && clock::now() < asked_by) pump(10);
        EXPECT_NE(out.find("\x1b[c"), std::string::npos) << "the terminal was asked";
        EXPECT_EQ(write(master, answer.data(), answer.size()), ssize_t(answer.size()));
        const auto answered = clock::now();
        int status = 0;
        bool ended = false, q_typed = false;
        while (!ended && clock::now() < answered + std::chrono::seconds(5)) {
            pump(20);
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended && !q_typed && clock::now() > answered + std::chrono::milliseconds(400)) {
                EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos) << "the picture is up";
                EXPECT_EQ(write(master, "q", 1), 1);
                q_typed = true;
            }
        }
        const double seconds = std::chrono::duration<double>(clock::now() - answered).count();
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        close(master);
        return ended ? seconds : -1;
    }
};

TEST_F(CinerunAnswered, QEndsPlaybackWhateverTheTerminalAnswered) {
    struct Case {
        const char* name;
        std::string answer;
    } cases[] = {
        {"an unfinished kitty answer", "\x1b_Gi=31;"},
        {"an unfinished device control string", "\x1bP1$r"},
        {"the person's Alt+P", "\x1bP"},
        {"cells too large to multiply", "\x1b[6;2147483647;2147483647t\x1b[?62;4c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double seconds = seconds_to_end_after(c.answer);
        EXPECT_GE(seconds, 0) << "q ended playback";
        EXPECT_LT(seconds, 3.0);
    }
}

} // namespace
