// The terminal asked for its kind: a fake terminal on the other side of a
// pseudo-terminal that answers, one that does not, and one that answers
// after the wait, whose answer must not turn into keys.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "host/terminal_query.h"

namespace {

using host::AnswerReader;
using host::TerminalAnswers;

// The program's side is the pseudo-terminal, raw; the test plays the
// terminal on the master side.
struct FakeTerminal {
    int master = -1, slave = -1;
    FakeTerminal() {
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) master = slave = -1;
    }
    ~FakeTerminal() {
        if (master >= 0) close(master), close(slave);
    }
    // what the program wrote, waiting up to a second for `until`
    std::string read_questions() {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (got.find("\x1b[c") == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[512];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) got.append(buf, size_t(n));
        }
        return got;
    }
    void say(const std::string& bytes) { (void)!write(master, bytes.data(), bytes.size()); }
    bool input_waiting() {
        pollfd p{slave, POLLIN, 0};
        return poll(&p, 1, 50) > 0;
    }
};

constexpr const char* xterm_vt340 = "\x1b[?63;1;2;4;6;9;15;16;22;28c";

TEST(TerminalQuery, AnAnsweringTerminalIsReadAndItsInputLeftEmpty) {
    struct Case {
        const char* name;
        std::string answers;
        bool sixels, kitty, truecolor;
        int cell_width;
    } cases[] = {
        {"sixels, 24-bit colour, cells of 10 x 20", "\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[6;20;10t" + std::string(xterm_vt340),
         true, false, true, 10},
        {"kitty", "\x1b_Gi=31;OK\x1b\\\x1bP1$r48:2:1:2:3m\x1b\\\x1b[?62;c", false, true, true, 0},
        {"kitty refusing the image, no DECRQSS", "\x1b_Gi=31;ENOTSUPPORTED\x1b\\\x1b[?64;1;2;6;22c", false, false, false, 0},
        {"tmux", "\x1b[?1;2c", false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTerminal t;
        ASSERT_GE(t.master, 0);
        std::thread terminal([&] {
            const std::string q = t.read_questions();
            EXPECT_EQ(q, host::terminal_questions);
            // a key typed before the answers comes through as typed
            t.say("x" + c.answers);
        });
        AnswerReader reader;
        std::string typed;
        const TerminalAnswers a = host::ask_terminal(t.slave, t.slave, 1000, reader, typed);
        terminal.join();
        EXPECT_TRUE(a.answered);
        EXPECT_EQ(a.sixels, c.sixels);
        EXPECT_EQ(a.kitty, c.kitty);
        EXPECT_EQ(a.truecolor, c.truecolor);
        EXPECT_EQ(a.cell_width, c.cell_width);
        EXPECT_EQ(typed, "x");
        EXPECT_FALSE(t.input_waiting()) << "nothing of the answers left to be read as keys";
    }
}

TEST(TerminalQuery, ASilentTerminalCostsTheWaitAlone) {
    FakeTerminal t;
    ASSERT_GE(t.master, 0);
    AnswerReader reader;
    std::string typed;
    const auto start = std::chrono::steady_clock::now();
    const TerminalAnswers a = host::ask_terminal(t.slave, t.slave, 100, reader, typed);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(a.answered);
    EXPECT_FALSE(a.sixels || a.kitty || a.truecolor);
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_EQ(typed, "");
    // what the environment said stands
    const host::PictureForm env{host::PictureKind::symbols, host::SymbolColours::indexed_256};
    EXPECT_EQ(host::form_name(host::form_from_answers(env, a)), "symbols-256");
}

TEST(TerminalQuery, ALateAnswerIsTakenOutOfTheKeys) {
    FakeTerminal t;
    ASSERT_GE(t.master, 0);
    AnswerReader reader;
    std::string typed;
    const TerminalAnswers a = host::ask_terminal(t.slave, t.slave, 50, reader, typed);
    ASSERT_FALSE(a.answered);
    t.read_questions();
    // after the wait: the answers, cut in two between reads, keys around them
    const std::string late = std::string("q\x1b[?63;1;4") + ";22c\x1b" + "\x1b[A";
    std::string keys = reader.feed(reinterpret_cast<const uint8_t*>(late.data()), 10, false);
    keys += reader.feed(reinterpret_cast<const uint8_t*>(late.data()) + 10, late.size() - 10, false);
    EXPECT_EQ(keys, "q\x1b\x1b[A") << "Esc and an arrow key stay keys";
    EXPECT_TRUE(reader.answers().answered);
    EXPECT_TRUE(reader.answers().sixels);
    // a lone Esc at the end of a read is the key, not the start of an answer
    AnswerReader other;
    EXPECT_EQ(other.feed(reinterpret_cast<const uint8_t*>("\x1b"), 1, false), "\x1b");
}

TEST(TerminalQuery, AnswersBetterWhatTheEnvironmentSaid) {
    host::TerminalAnswers a;
    a.answered = a.sixels = a.truecolor = true;
    const host::PictureForm env{host::PictureKind::symbols, host::SymbolColours::indexed_256};
    EXPECT_EQ(host::form_name(host::form_from_answers(env, a)), "sixels");
    a.kitty = true;
    EXPECT_EQ(host::form_name(host::form_from_answers(env, a)), "kitty");
    a = {};
    a.answered = a.truecolor = true;
    EXPECT_EQ(host::form_name(host::form_from_answers(env, a)), "symbols-truecolor");
}

} // namespace
