// The built texrenew as a user meets it: in a real terminal (a tmux pane of
// 80 x 25), typed at, read back from the pane; and with its standard input
// and output redirected.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tex_fixtures.h"

namespace {

using namespace tex_fixtures;

const std::string texrenew = std::string(BUILD_DIR) + "/texrenew";

using testing_support::read_text;
using testing_support::shell_quoted;

std::string run_capturing(const std::string& command) { return testing_support::run_shell(command).out; }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) lines.push_back(line);
    return lines;
}

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// The colours of a pane as `capture-pane -e` gives them (each change once,
// carried on from row to row), row by row and cell by cell, as PC colour
// numbers (foreground 0 to 15, background 0 to 7; -1 for the terminal's
// default).  Bold makes a dark foreground bright, as it does on a terminal
// of 8 colours.
struct CellColour {
    int fg, bg;
};

std::vector<std::vector<CellColour>> colours_of(const std::string& pane) {
    static const int pc_of_ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    auto pc = [](int ansi) { return ansi < 0 || ansi > 15 ? -1 : pc_of_ansi[ansi]; };
    std::vector<std::vector<CellColour>> rows(1);
    int fg = -1, bg = -1;
    bool bold = false;
    const std::string& line = pane;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == '\n') {
            rows.emplace_back();
            ++i;
            continue;
        }
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            size_t end = line.find('m', i);
            if (end == std::string::npos) break;
            std::vector<int> params;
            std::stringstream ss(line.substr(i + 2, end - i - 2));
            std::string p;
            while (std::getline(ss, p, ';')) params.push_back(p.empty() ? 0 : std::stoi(p));
            if (params.empty()) params.push_back(0);
            for (size_t k = 0; k < params.size(); ++k) {
                int v = params[k];
                if (v == 0) fg = bg = -1, bold = false;
                else if (v == 1) bold = true;
                else if (v == 22) bold = false;
                else if (v >= 30 && v <= 37) fg = v - 30;
                else if (v >= 90 && v <= 97) fg = v - 90 + 8;
                else if (v >= 40 && v <= 47) bg = v - 40;
                else if (v >= 100 && v <= 107) bg = v - 100 + 8;
                else if (v == 39) fg = -1;
                else if (v == 49) bg = -1;
                else if ((v == 38 || v == 48) && k + 2 < params.size() && params[k + 1] == 5) {
                    (v == 38 ? fg : bg) = params[k + 2] < 16 ? params[k + 2] : 100; // not one of the 16
                    k += 2;
                }
            }
            i = end + 1;
            continue;
        }
        // one cell per character (UTF-8 continuation bytes belong to it)
        if ((uint8_t(line[i]) & 0xC0) != 0x80)
            rows.back().push_back({pc(bold && fg >= 0 && fg < 8 ? fg + 8 : fg), pc(bg)});
        ++i;
    }
    return rows;
}

// A tmux server of this test's own, with one pane running texrenew in `dir`
// through a small shell script that notes the exit status and the terminal's
// settings before and after.
class Terminal : public ::testing::Test {
protected:
    std::string dir;
    testing_support::TmuxServer server{"tex"};

    void SetUp() override {
        if (!testing_support::TmuxServer::installed()) GTEST_SKIP() << "tmux is not installed";
        dir = testing_support::temp_dir();
        server.socket = "texrenew-test-" + std::to_string(getpid());
    }

    std::string tmux(const std::string& args) { return server.run(args); }
    // texrenew runs in `dir`, or in `work` (a folder of `dir`, so that it
    // holds the job's files alone), its output redirected as `redirect` says.
    void start(int columns, int rows, const std::string& environment = "", const std::string& work = "",
               const std::string& redirect = "") {
        std::ofstream script(dir + "/run.sh");
        script << "trap : INT\n"
               << "ulimit -c 0\n" // SIGQUIT leaves no core file beside the job's files
               << "cd " << shell_quoted(dir) << "\n"
               << "stty -g > before\n"
               << "echo $$ > shell.pid\n"
               << (work.empty() ? "" : "cd " + shell_quoted(work) + "\n")
               // the terminal library keeps what it read of a terminal type it
               // then refuses: no leak of ours
               << "ASAN_OPTIONS=detect_leaks=0 LANG=C.UTF-8 " << environment << " " << shell_quoted(texrenew)
               << " " << redirect << "\n"
               // the settings are noted, whole, before the status the tests wait
               // for: noted after it, a busy machine let a test read them empty
               << "code=$?\n"
               << "stty -g > " << shell_quoted(dir) << "/after.tmp && mv " << shell_quoted(dir) << "/after.tmp "
               << shell_quoted(dir) << "/after\n"
               << "echo $code > " << shell_quoted(dir) << "/status.tmp && mv " << shell_quoted(dir) << "/status.tmp "
               << shell_quoted(dir) << "/status\n"
               << "sleep 60\n";
        script.close();
        server.start(columns, rows, dir + "/run.sh");
    }
    void keys(const std::string& tmux_keys) { tmux("send-keys -t tex " + tmux_keys); }
    void type(const std::string& text) { tmux("send-keys -t tex -l " + shell_quoted(text)); }
    // Answers the first questions: the input file, the output file, and Auto
    // Path with `auto_path` ("" takes what is offered).
    void give_files(const std::string& input, const std::string& output, const std::string& auto_path = "n") {
        type(input);
        keys("Enter");
        type(output);
        keys(auto_path.empty() ? "Enter Enter" : "Enter " + auto_path + " Enter");
    }
    std::vector<std::string> screen() {
        auto lines = lines_of(tmux("capture-pane -p -t tex"));
        lines.resize(25);
        return lines;
    }
    // Waits (for a while, so that a stuck program fails the test instead of
    // hanging it) until `row` (1 to 25) shows `text`.
    bool wait_for_row(int row, const std::string& text) {
        if (testing_support::wait_until([&] { return screen()[size_t(row - 1)].find(text) != std::string::npos; },
                                        std::chrono::milliseconds(50)))
            return true;
        ADD_FAILURE() << "row " << row << " never showed \"" << text << "\"";
        return false;
    }
    std::string wait_for_status() {
        std::string s = testing_support::wait_for_first_line(dir + "/status", std::chrono::milliseconds(50));
        return s.empty() ? "<no exit>" : s;
    }
    std::string pane(const std::string& format) { return server.pane(format); }
};

TEST_F(Terminal, AWholeJobTypedInA80x25Terminal) {
    TexFile in;
    in.header().texture('4', "stone").desc("data", true, 13);
    testing_support::write_file(dir + "/in.tex", in.bytes);
    start(80, 25);
    ASSERT_TRUE(wait_for_row(19, "Input file to convert"));
    auto s = screen();
    EXPECT_EQ(s[0], std::string(19, ' ') + "texrenew v3.1 - texture renamer by Ida Korvan");
    EXPECT_EQ(s[2], repeat("\u2550", 32) + "  ZYB Textures  " + repeat("\u2550", 32));
    EXPECT_EQ(s[3], "    ALGAE    AMBER    ANVIL    ASHWOOD  ASPHALT  BAMBOO   BARK     BASALT");

    type("in.texx");
    keys("BSpace Enter");
    type("out.tex");
    keys("Enter y Enter");
    ASSERT_TRUE(wait_for_row(22, "new name :"));
    s = screen();
    EXPECT_EQ(s[18], "    Input File : in.tex        Output File : out.tex       Auto Path : ON");
    EXPECT_EQ(s[20], "    Found a V4.0 texture : stone");
    // Left and Backspace take characters back, Esc all of them
    type("wrong");
    keys("Escape");
    type("marbel");
    keys("Left Left");
    type("le");
    ASSERT_TRUE(wait_for_row(22, "    new name : marble"));
    keys("Enter");
    ASSERT_TRUE(wait_for_row(23, "    Conversion Complete - Convert another (Y/N)"));
    EXPECT_EQ(pane("#{cursor_y}"), "23");
    keys("n");
    EXPECT_EQ(wait_for_status(), "0");

    TexFile out;
    out.header().raw("TXT4").raw(be32(232)).raw(fixed_block('4'));
    out.raw(name_field("c:\\vorlane\\textures\\marble.vrt")).desc("data", true, 13);
    Bytes expect = out.bytes;
    put_be32(expect, 4, uint32_t(expect.size() - 8));
    put_be32(expect, 16, uint32_t(expect.size() - 20));
    put_be32(expect, expect.size() - 28 + 4, 4 + 3 + 13);
    EXPECT_EQ(testing_support::read_file(dir + "/out.tex"), expect);

    // the terminal is as it was, cursor shown, and the last screen readable
    EXPECT_EQ(read_text(dir + "/before"), read_text(dir + "/after"));
    EXPECT_EQ(pane("#{cursor_flag}"), "1");
    EXPECT_EQ(pane("#{alternate_on}"), "0");
    std::string after = tmux("capture-pane -p -t tex");
    EXPECT_NE(after.find("    Conversion Complete - Convert another (Y/N)"), std::string::npos) << after;
    EXPECT_NE(after.find("Auto Path : ON"), std::string::npos) << after;
}

// The pane shows every colour of the dialogue as the PC has it, and the
// line characters as such: in a terminal of 256 colours, and in one of 8
// (64 colour pairs, bright as bold) under the plain C locale.
TEST_F(Terminal, ThePaneShowsThePcColoursAndCharactersOfEachRow) {
    TexFile in;
    in.header().texture('4', "stone");
    testing_support::write_file(dir + "/in.tex", in.bytes);
    const std::pair<const char*, const char*> terminals[] = {
        {"the pane's own terminal type", ""},
        {"8 colours, C locale", "TERM=screen LANG=C LC_ALL=C"},
    };
    for (const auto& [what, environment] : terminals) {
        SCOPED_TRACE(what);
        std::remove((dir + "/status").c_str());
        start(80, 25, environment);
        auto row_colours = [&](int row) {
            auto rows = colours_of(tmux("capture-pane -p -e -t tex"));
            rows.resize(25);
            return rows[size_t(row - 1)];
        };
        // cells `from` to `to` (1 to 80) in foreground `fg` on light grey
        auto expect_colour = [&](int row, int from, int to, int fg) {
            auto cells = row_colours(row);
            ASSERT_GE(cells.size(), size_t(to)) << "row " << row;
            for (int c = from; c <= to; ++c) {
                EXPECT_EQ(cells[size_t(c - 1)].fg, fg) << "row " << row << ", column " << c;
                EXPECT_EQ(cells[size_t(c - 1)].bg, 7) << "row " << row << ", column " << c;
            }
        };
        ASSERT_TRUE(wait_for_row(19, "Input file to convert"));
        EXPECT_EQ(screen()[2], repeat("\u2550", 32) + "  ZYB Textures  " + repeat("\u2550", 32));
        expect_colour(1, 20, 64, 15);
        expect_colour(3, 1, 80, 9);
        expect_colour(17, 1, 55, 9);
        type("nofile");
        keys("Enter");
        ASSERT_TRUE(wait_for_row(23, "    Can't find input file - Press any key to re-enter"));
        expect_colour(19, 1, 38, 8);
        expect_colour(23, 1, 53, 4);
        type("x");
        give_files("in.tex", "out.tex", "");
        ASSERT_TRUE(wait_for_row(22, "    new name :"));
        expect_colour(19, 1, 23, 15);
        expect_colour(19, 32, 52, 15);
        expect_colour(19, 60, 74, 15);
        expect_colour(21, 1, 32, 12);
        type("marble");
        ASSERT_TRUE(wait_for_row(22, "    new name : marble"));
        expect_colour(22, 1, 21, 8);
        keys("Enter");
        ASSERT_TRUE(wait_for_row(23, "    Conversion Complete - Convert another (Y/N)"));
        expect_colour(23, 1, 47, 2);
        keys("n");
        EXPECT_EQ(wait_for_status(), "0");
        server.stop();
    }
}

TEST_F(Terminal, TooSmallATerminalGetsAMessageAndCtrlCRestoresIt) {
    start(60, 20);
    ASSERT_TRUE(wait_for_row(1, "The screen needs a terminal of 80 x 25."));
    EXPECT_EQ(screen()[1], "This one has 60 x 20: please make it larger.");
    tmux("resize-window -t tex -x 80 -y 25");
    ASSERT_TRUE(wait_for_row(19, "Input file to convert"));
    EXPECT_EQ(screen()[0], std::string(19, ' ') + "texrenew v3.1 - texture renamer by Ida Korvan");
    type("half typed");
    ASSERT_TRUE(wait_for_row(19, "half typed"));
    keys("C-c");
    EXPECT_EQ(wait_for_status(), "130"); // ended by SIGINT
    EXPECT_EQ(read_text(dir + "/before"), read_text(dir + "/after"));
    EXPECT_EQ(pane("#{cursor_flag}"), "1");
    EXPECT_NE(tmux("capture-pane -p -t tex").find("    Input file to convert     : half typed"), std::string::npos);
}

TEST_F(Terminal, AnUnknownTerminalTypeStillTakesKeysAndPrintsTheLastScreen) {
    testing_support::write_file(dir + "/in.tex", TexFile().header().bytes);
    start(80, 25, "TERM=no-such-terminal");
    ASSERT_TRUE(wait_for_row(1, "The terminal cannot show the screen"));
    // a wrong name, any key, then a whole job
    type("nofile");
    keys("Enter");
    type("x");
    give_files("in.tex", "out.tex", "");
    type("n");
    EXPECT_EQ(wait_for_status(), "0") << tmux("capture-pane -p -t tex");
    EXPECT_EQ(read_text(dir + "/before"), read_text(dir + "/after"));
    std::string after = tmux("capture-pane -p -t tex");
    EXPECT_NE(after.find("    Input File : in.tex        Output File : out.tex       Auto Path : OFF"),
              std::string::npos)
        << after;
    EXPECT_NE(after.find("    Conversion Complete - Convert another (Y/N)"), std::string::npos) << after;
    EXPECT_EQ(testing_support::read_file(dir + "/out.tex").size(), 20u);
}

// Keys from a pipe, the screen to a pipe: a scripted conversion, and the last
// screen as 25 lines of text.
TEST(TexrenewBinary, PipedKeysConvertAndTheLastScreenIsPrinted) {
    std::string dir = testing_support::temp_dir();
    TexFile in;
    in.header().texture('3', "old");
    testing_support::write_file(dir + "/in.tex", in.bytes);
    std::string command = "cd " + shell_quoted(dir) + " && printf 'in.tex\\nout.tex\\nn\\nstone\\nn' | " + shell_quoted(texrenew) +
                          "; echo \"exit $?\"";
    std::string out = run_capturing(command);
    auto lines = lines_of(out);
    ASSERT_EQ(lines.size(), 26u) << out;
    EXPECT_EQ(lines[25], "exit 0");
    EXPECT_EQ(lines[2], repeat("\u2550", 32) + "  ZYB Textures  " + repeat("\u2550", 32));
    EXPECT_EQ(lines[22], "    Conversion Complete - Convert another (Y/N)");
    TexFile expect;
    expect.header().raw("TXT3").raw(be32(178 + 6)).raw(fixed_block('3')).raw(name_field("stone"));
    put_be32(expect.bytes, 4, uint32_t(expect.bytes.size() - 8));
    put_be32(expect.bytes, 16, uint32_t(expect.bytes.size() - 20));
    EXPECT_EQ(testing_support::read_file(dir + "/out.tex"), expect.bytes);

    // keys that end before the job does: a clean end with its own status
    out = run_capturing("cd " + shell_quoted(dir) + " && printf 'in.tex\\nout2.tex' | " + shell_quoted(texrenew) +
                        "; echo \"exit $?\"");
    lines = lines_of(out);
    ASSERT_EQ(lines.size(), 26u) << out;
    EXPECT_EQ(lines[25], "exit 2");
    EXPECT_EQ(lines[19], "    Output file to save as    : out2.tex");
}

// The names of a folder, sorted, one per line.
std::string listing(const std::string& folder) { return run_capturing("ls -A " + shell_quoted(folder)); }

// A job stopped at the second new-name question, each way a user or the
// system stops it: the old output is there byte for byte, and nothing
// beside it.
TEST_F(Terminal, AJobStoppedAtAQuestionLeavesTheOldOutputAndNothingBesideIt) {
    TexFile in;
    in.header().texture('4', "stone").texture('4', "lead");
    const Bytes old_output(1900, 'o');
    const struct {
        const char* what;
        const char* signal; // sent with kill; nullptr: Ctrl-C typed
        const char* status;
    } ways[] = {
        {"Ctrl-C", nullptr, "130"},
        {"SIGTERM", "TERM", "143"},
        {"SIGHUP", "HUP", "129"},
        {"SIGQUIT", "QUIT", "131"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        const std::string work = dir + "/job-" + way.what;
        mkdir(work.c_str(), 0755);
        testing_support::write_file(work + "/in.tex", in.bytes);
        testing_support::write_file(work + "/out.tex", old_output);
        std::remove((dir + "/status").c_str());
        // a server of its own for each: the last one may still be on its way out
        server.socket = "texrenew-test-" + std::to_string(getpid()) + "-" + way.what;
        start(80, 25, "", work);
        ASSERT_TRUE(wait_for_row(19, "Input file to convert"));
        give_files("in.tex", "out.tex");
        ASSERT_TRUE(wait_for_row(22, "new name :"));
        type("first");
        keys("Enter");
        ASSERT_TRUE(wait_for_row(21, "    Found a V4.0 texture : lead"));
        ASSERT_TRUE(wait_for_row(22, "new name :"));
        if (way.signal) {
            std::string shell = read_text(dir + "/shell.pid");
            std::string pid = run_capturing("ps -o pid= --ppid " + shell.substr(0, shell.find('\n')));
            ASSERT_FALSE(pid.empty());
            run_capturing(std::string("kill -") + way.signal + " " + pid);
        } else {
            keys("C-c");
        }
        EXPECT_EQ(wait_for_status(), way.status);
        EXPECT_EQ(testing_support::read_file(work + "/out.tex"), old_output);
        EXPECT_EQ(listing(work), "in.tex\nout.tex\n");
        EXPECT_EQ(read_text(dir + "/before"), read_text(dir + "/after"));
        server.stop();
    }
}

// An input cut off before a texture's name: "Unknown error", and the old
// output stays, with nothing beside it, while the message shows and after.
TEST_F(Terminal, AnInputCutShortLeavesTheOldOutput) {
    const std::string work = dir + "/job";
    mkdir(work.c_str(), 0755);
    TexFile in;
    in.header().raw("TXT4").raw(be32(210)).raw("cut");
    testing_support::write_file(work + "/in.tex", in.bytes);
    const Bytes old_output(1900, 'o');
    testing_support::write_file(work + "/out.tex", old_output);
    start(80, 25, "", work);
    ASSERT_TRUE(wait_for_row(19, "Input file to convert"));
    give_files("in.tex", "out.tex");
    ASSERT_TRUE(wait_for_row(23, "    Unknown error - Press any key"));
    EXPECT_EQ(listing(work), "in.tex\nout.tex\n");
    type("k");
    EXPECT_EQ(wait_for_status(), "1");
    EXPECT_EQ(testing_support::read_file(work + "/out.tex"), old_output);
    EXPECT_EQ(listing(work), "in.tex\nout.tex\n");
}

// Keys typed while the terminal is too small reach the question only once
// the screen shows: until then the job they spell does not run.
TEST_F(Terminal, KeysTypedWhileTheTerminalIsTooSmallWaitForTheScreen) {
    const std::string work = dir + "/job";
    mkdir(work.c_str(), 0755);
    testing_support::write_file(work + "/in.tex", TexFile().header().texture('4', "stone").bytes);
    start(60, 20, "", work);
    ASSERT_TRUE(wait_for_row(1, "The screen needs a terminal of 80 x 25."));
    give_files("in.tex", "out.tex");
    type("marble");
    keys("Enter");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(listing(work), "in.tex\n");
    EXPECT_EQ(screen()[0], "The screen needs a terminal of 80 x 25.");
    tmux("resize-window -t tex -x 80 -y 25");
    ASSERT_TRUE(wait_for_row(23, "    Conversion Complete - Convert another (Y/N)"));
    EXPECT_EQ(screen()[18], "    Input File : in.tex        Output File : out.tex       Auto Path : OFF");
    EXPECT_EQ(listing(work), "in.tex\nout.tex\n");
    keys("n");
    EXPECT_EQ(wait_for_status(), "0");
}

// Standard output to a file, the keys from the terminal: the screen is
// drawn on the terminal all the same, and the file gets the last screen.
TEST_F(Terminal, OutputToAFileStillShowsTheScreenOnTheTerminal) {
    testing_support::write_file(dir + "/in.tex", TexFile().header().texture('3', "old").bytes);
    start(80, 25, "", "", "> log");
    ASSERT_TRUE(wait_for_row(19, "Input file to convert"));
    EXPECT_EQ(screen()[0], std::string(19, ' ') + "texrenew v3.1 - texture renamer by Ida Korvan");
    type("in.tex");
    keys("Enter");
    ASSERT_TRUE(wait_for_row(19, "    Input file to convert     : in.tex"));
    type("out.tex");
    keys("Enter n Enter");
    ASSERT_TRUE(wait_for_row(21, "    Found a V3.0 texture : old"));
    type("stone");
    keys("Enter");
    ASSERT_TRUE(wait_for_row(23, "    Conversion Complete - Convert another (Y/N)"));
    keys("n");
    EXPECT_EQ(wait_for_status(), "0");
    auto log = lines_of(read_text(dir + "/log"));
    ASSERT_EQ(log.size(), 25u) << read_text(dir + "/log");
    EXPECT_EQ(log[18], "    Input File : in.tex        Output File : out.tex       Auto Path : OFF");
    EXPECT_EQ(log[22], "    Conversion Complete - Convert another (Y/N)");
    EXPECT_EQ(read_text(dir + "/before"), read_text(dir + "/after"));
    EXPECT_NE(tmux("capture-pane -p -t tex").find("    Conversion Complete - Convert another (Y/N)"), std::string::npos);
}

// In a UTF-8 terminal the names typed are the host names the user sees,
// and a piped job of the same text gives the same file and the same bytes.
TEST_F(Terminal, NonAsciiNamesTypedAndPipedGiveTheSameFile) {
    const std::string typed_dir = dir + "/typed", piped_dir = dir + "/piped";
    mkdir(typed_dir.c_str(), 0755);
    mkdir(piped_dir.c_str(), 0755);
    TexFile in;
    in.header().texture('4', "stone");
    testing_support::write_file(typed_dir + "/\u00e9.tex", in.bytes);
    testing_support::write_file(piped_dir + "/\u00e9.tex", in.bytes);
    start(80, 25, "", typed_dir);
    ASSERT_TRUE(wait_for_row(19, "Input file to convert"));
    give_files("\u00e9.tex", "caf\u00e9.tex");
    ASSERT_TRUE(wait_for_row(22, "new name :"));
    EXPECT_EQ(screen()[18], "    Input File : \u00e9.tex         Output File : caf\u00e9.tex      Auto Path : OFF");
    type("m\u00e9tal");
    keys("Enter");
    ASSERT_TRUE(wait_for_row(23, "    Conversion Complete - Convert another (Y/N)"));
    keys("n");
    EXPECT_EQ(wait_for_status(), "0");
    EXPECT_EQ(listing(typed_dir), "caf\u00e9.tex\n\u00e9.tex\n");

    TexFile expect;
    expect.header().raw("TXT4").raw(be32(200 + 6)).raw(fixed_block('4')).raw(name_field("m\x82tal"));
    put_be32(expect.bytes, 4, uint32_t(expect.bytes.size() - 8));
    put_be32(expect.bytes, 16, uint32_t(expect.bytes.size() - 20));
    EXPECT_EQ(testing_support::read_file(typed_dir + "/caf\u00e9.tex"), expect.bytes);

    std::string out = run_capturing("cd " + shell_quoted(piped_dir) + " && printf '\u00e9.tex\\ncaf\u00e9.tex\\nn\\nm\u00e9tal\\nn' | LANG=C.UTF-8 " +
                                    shell_quoted(texrenew));
    auto lines = lines_of(out);
    ASSERT_EQ(lines.size(), 25u) << out;
    EXPECT_EQ(lines[18], "    Input File : \u00e9.tex         Output File : caf\u00e9.tex      Auto Path : OFF");
    EXPECT_EQ(listing(piped_dir), "caf\u00e9.tex\n\u00e9.tex\n");
    EXPECT_EQ(testing_support::read_file(piped_dir + "/caf\u00e9.tex"), expect.bytes);
}

} // namespace
