// The terminal asked for its kind: a fake terminal on the other side of a
// pseudo-terminal that answers, one that does not, and one that answers
// after the wait, whose answer must not turn into keys; and fake kittys that
// read the query's object of ours, or refuse it, or leave it; and the
// objects a killed Cinerun left, removed by the next.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "host/terminal_query.h"
#include "support/test_support.h"

namespace {

// the questions are read as a terminal outside tmux reads them
const bool outside_tmux = unsetenv("TMUX") == 0;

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

// The medium's query among the questions: its keys, and the object it names
// (a path for a file, a shared-memory name), "" when there is none.
struct MediumQuery {
    std::string medium_key, object;
    long size = -1;
};
MediumQuery medium_query(const std::string& questions) {
    MediumQuery q;
    const size_t at = questions.find("\x1b_Gi=32,");
    if (at == std::string::npos) return q;
    const size_t semi = questions.find(';', at), end = questions.find("\x1b\\", at);
    const std::string keys = questions.substr(at, semi - at);
    if (const size_t t = keys.find(",t="); t != std::string::npos) q.medium_key = keys.substr(t + 3, 1);
    if (const size_t size = keys.find(",S="); size != std::string::npos) q.size = std::atol(keys.c_str() + size + 3);
    gsize n = 0;
    guchar* name = g_base64_decode(questions.substr(semi + 1, end - semi - 1).c_str(), &n);
    q.object.assign(reinterpret_cast<const char*>(name), n);
    g_free(name);
    return q;
}

// The object's bytes as the terminal reads them; nullopt when it is not there.
std::optional<std::string> object_bytes(const std::string& key, const std::string& object) {
    const int fd = key == "s" ? shm_open(object.c_str(), O_RDONLY, 0) : open(object.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    fstat(fd, &st);
    std::string bytes(size_t(st.st_size), '\0');
    const ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
    close(fd);
    if ((st.st_mode & 0777) != 0600 || n != st.st_size) return "not ours alone: mode or size";
    return bytes;
}

bool object_exists(const std::string& key, const std::string& object) {
    struct stat st {};
    return stat(((key == "s" ? "/dev/shm" : "") + object).c_str(), &st) == 0;
}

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
            EXPECT_EQ(q, host::terminal_questions(""));
            // a key typed before the answers comes through as typed
            t.say("x" + c.answers);
        });
        AnswerReader reader;
        std::string typed;
        const TerminalAnswers a = host::ask_terminal(t.slave, t.slave, 1000, reader, typed, host::terminal_questions(""));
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
    TerminalAnswers a;
    const host::PictureForm env{host::PictureKind::symbols, host::SymbolColours::indexed_256};
    const host::PictureForm form = host::ask_for_form(t.slave, t.slave, 100, env, true,
                                                      host::KittyMedium::shared_memory, reader, typed, a);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(a.asked);
    EXPECT_FALSE(a.answered);
    EXPECT_FALSE(a.sixels || a.kitty || a.truecolor || a.kitty_medium);
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
    EXPECT_EQ(typed, "");
    // what the environment said stands
    EXPECT_EQ(host::form_name(form), "symbols-256");
    EXPECT_EQ(form.medium, host::KittyMedium::pty);
    const MediumQuery query = medium_query(t.read_questions());
    ASSERT_FALSE(query.object.empty());
    EXPECT_FALSE(object_exists(query.medium_key, query.object)) << "the unread object removed";
}

TEST(TerminalQuery, ALateAnswerIsTakenOutOfTheKeys) {
    FakeTerminal t;
    ASSERT_GE(t.master, 0);
    AnswerReader reader;
    std::string typed;
    const TerminalAnswers a = host::ask_terminal(t.slave, t.slave, 50, reader, typed, host::terminal_questions(""));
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

// Kitty images go out of the pty only where the terminal answered OK to the
// query by that medium and removed the object: a terminal elsewhere answers
// an error or nothing, and gets base64 in the pty as before.  Keys typed
// meanwhile are kept, nothing is left to read, and nothing of ours is left
// in /dev/shm or the temporary folder.
TEST(TerminalQuery, TheMediumIsUsedWhereTheTerminalTookItsObject) {
    using host::KittyMedium;
    enum class Kitty { takes, refuses, silent, leaves_it };
    struct Case {
        const char* name;
        KittyMedium medium;
        bool ask_kind; // else kitty by the environment: the medium alone is asked
        Kitty kitty;
        KittyMedium expected;
    } cases[] = {
        {"shared memory taken", KittyMedium::shared_memory, true, Kitty::takes, KittyMedium::shared_memory},
        {"a file taken", KittyMedium::temp_file, true, Kitty::takes, KittyMedium::temp_file},
        {"kitty by the environment, shared memory taken", KittyMedium::shared_memory, false, Kitty::takes,
         KittyMedium::shared_memory},
        {"refused: a terminal elsewhere", KittyMedium::shared_memory, true, Kitty::refuses, KittyMedium::pty},
        {"not answered", KittyMedium::shared_memory, true, Kitty::silent, KittyMedium::pty},
        {"not answered, kitty by the environment", KittyMedium::shared_memory, false, Kitty::silent, KittyMedium::pty},
        {"OK but the object left behind", KittyMedium::temp_file, true, Kitty::leaves_it, KittyMedium::pty},
        {"the pty chosen: no object at all", KittyMedium::pty, true, Kitty::takes, KittyMedium::pty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTerminal t;
        ASSERT_GE(t.master, 0);
        MediumQuery query;
        std::optional<std::string> read_by_terminal;
        std::thread terminal([&] {
            const std::string q = t.read_questions();
            query = medium_query(q);
            EXPECT_EQ(q.find("\x1b_Gi=31,") != std::string::npos, c.ask_kind) << "the kind asked only when it is not known";
            std::string answers = "x";
            if (c.ask_kind) answers += "\x1b_Gi=31;OK\x1b\\";
            if (!query.object.empty()) {
                read_by_terminal = object_bytes(query.medium_key, query.object);
                if (c.kitty == Kitty::takes) {
                    if (query.medium_key == "s") shm_unlink(query.object.c_str());
                    else unlink(query.object.c_str());
                }
                if (c.kitty == Kitty::takes || c.kitty == Kitty::leaves_it) answers += "\x1b_Gi=32;OK\x1b\\";
                if (c.kitty == Kitty::refuses)
                    answers += "\x1b_Gi=32;EBADF:Failed to open file for graphics transmission\x1b\\";
            }
            t.say(answers + "\x1b[?62;c");
        });
        AnswerReader reader;
        std::string typed;
        TerminalAnswers a;
        const host::PictureForm environment{c.ask_kind ? host::PictureKind::symbols : host::PictureKind::kitty};
        const host::PictureForm form =
            host::ask_for_form(t.slave, t.slave, 100, environment, c.ask_kind, c.medium, reader, typed, a);
        terminal.join();
        EXPECT_EQ(form.kind, host::PictureKind::kitty);
        EXPECT_EQ(form.medium, c.expected);
        EXPECT_TRUE(a.answered);
        EXPECT_EQ(typed, "x");
        EXPECT_FALSE(t.input_waiting()) << "nothing of the answers left to be read as keys";
        if (c.medium == KittyMedium::pty) {
            EXPECT_TRUE(query.object.empty());
            continue;
        }
        ASSERT_FALSE(query.object.empty()) << "the medium asked";
        EXPECT_EQ(query.medium_key, c.medium == KittyMedium::shared_memory ? "s" : "t");
        EXPECT_EQ(query.size, 3) << "one pixel";
        ASSERT_TRUE(read_by_terminal.has_value()) << "the object was there when the question came";
        EXPECT_EQ(*read_by_terminal, std::string(3, '\0'));
        if (c.medium == KittyMedium::temp_file) {
            EXPECT_NE(query.object.find("/tty-graphics-protocol-"), std::string::npos) << "a name kitty removes";
        }
        EXPECT_FALSE(object_exists(query.medium_key, query.object)) << "nothing of ours left behind";
    }
}

// Two questions made at once name two objects: the names are random.
TEST(TerminalQuery, TheMediumsObjectsHaveNamesNoOneGuesses) {
    const host::MediumQuestion a(host::KittyMedium::shared_memory), b(host::KittyMedium::shared_memory);
    const MediumQuery qa = medium_query(a.command()), qb = medium_query(b.command());
    ASSERT_FALSE(qa.object.empty());
    EXPECT_NE(qa.object, qb.object);
    EXPECT_GE(qa.object.size(), std::string("/cinerun-").size() + 32) << "128 random bits";
    EXPECT_FALSE(a.taken());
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

namespace {

// What a Cinerun killed outright left: the next one removes the objects of
// ours whose process is gone, and nothing else in the folder.
TEST(KittyObjects, ThoseOfAProcessGoneAreRemovedByTheNext) {
    const std::string dir = testing_support::temp_dir();
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    const std::string gone = std::to_string(child), alive = std::to_string(getppid());
    const std::string hex(32, 'a');
    auto make = [&](const std::string& name) { testing_support::write_file(dir + "/" + name, {1, 2, 3}); };
    make("cinerun-" + gone + "-" + hex);                      // removed
    make("cinerun-" + gone + "-" + std::string(31, 'b') + "c"); // removed
    make("cinerun-" + alive + "-" + hex);                     // its process runs
    make("cinerun-" + gone + "-" + std::string(31, 'a'));     // not a name of ours
    make("cinerun-" + gone + "-" + std::string(32, 'G'));
    make("cinerunner-" + gone + "-" + hex);
    make("notes.txt");
    ASSERT_EQ(symlink((dir + "/notes.txt").c_str(), (dir + "/cinerun-" + gone + "-" + std::string(32, 'd')).c_str()),
              0);
    const bool root = geteuid() == 0;
    if (root) {
        make("cinerun-" + gone + "-" + std::string(32, 'e'));
        ASSERT_EQ(chown((dir + "/cinerun-" + gone + "-" + std::string(32, 'e')).c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(host::remove_objects_left_in(dir, "cinerun-"), 2u);
    for (const std::string& left : std::vector<std::string>{"cinerun-" + alive + "-" + hex,
                                                             "cinerun-" + gone + "-" + std::string(31, 'a'),
                                                             "notes.txt", "cinerun-" + gone + "-" + std::string(32, 'd')})
        EXPECT_EQ(access((dir + "/" + left).c_str(), F_OK), 0) << left;
    if (root) {
        EXPECT_EQ(access((dir + "/cinerun-" + gone + "-" + std::string(32, 'e')).c_str(), F_OK), 0) << "another's";
    }
    EXPECT_NE(access((dir + "/cinerun-" + gone + "-" + hex).c_str(), F_OK), 0);
}

} // namespace
