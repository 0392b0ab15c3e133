// The programs and tools as a user meets them from the shell: --help and
// --version, the sample maker's folder and its reasons for failing, and the
// README's piped texrenew job on the sample texture file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "project/version.h"
#include "support/test_support.h"
#include "tools/png_io.h"
#include "tools/sample_animation.h"

namespace fs = std::filesystem;

namespace {

// The status stays -1, which is no exit code, until a command has been run.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// A shell command with its standard output and error kept apart.
Outcome run(const std::string& command) {
    // The two files lie in a folder asked for anew at each run, apart from the folder the command
    // works in, so they do not show up among the files a test looks at.
    const std::string dir = testing_support::temp_dir();
    Outcome r;
    // The redirections are put at the end of the text, so the shell applies them to the last
    // command only: in "cd DIR && tool" to the tool, in "printf ... | tool" to the tool behind the
    // pipe. A command whose earlier parts must be caught too has to be put in brackets by the
    // caller.
    int raw = std::system((command + " >'" + dir + "/out' 2>'" + dir + "/err'").c_str());
    // std::system gives the raw wait status, not the exit code.
    r.status = testing_support::exit_code(raw);
    r.out = testing_support::read_text(dir + "/out");
    r.err = testing_support::read_text(dir + "/err");
    return r;
}

// The name may hold a folder, as in tools/flcinfo. The path comes back unquoted, so callers quote
// it before it goes into a shell command.
std::string built(const std::string& name) { return std::string(BUILD_DIR) + "/" + name; }

// One row of the table below: a program and the whole line it must print for --version, without
// the line end.
struct Program {
    const char* path;    // in the build folder
    const char* version; // what --version says
};

// Adds nothing to the gtest class; it gives the parameterised test its name and its kind of row.
class AboutOptions : public ::testing::TestWithParam<Program> {};

// Both answers must come on standard output, with nothing on standard error, so that they can be
// piped into a pager or a script.
TEST_P(AboutOptions, HelpAndVersionAnswerOnStandardOutputWithStatus0) {
    const Program p = GetParam();
    const std::string program = built(p.path);
    // Checked first, so that a program that was not built is told by its path and not as a strange
    // exit code from the shell.
    ASSERT_TRUE(fs::exists(program)) << program;
    // from an empty folder: no file named --help is there to be played
    const std::string in = "cd '" + testing_support::temp_dir() + "' && '" + program + "' ";
    // With /dev/null as standard input a program that went on to ask for keys would meet the end
    // of the input instead of waiting.
    Outcome help = run(in + "--help </dev/null");
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the very start, so this asks that the text begins
    // with "Usage:".
    EXPECT_EQ(help.out.rfind("Usage:", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    Outcome version = run(in + "--version </dev/null");
    EXPECT_EQ(version.status, 0);
    // The whole output is compared, so a second line or a missing line end fails.
    EXPECT_EQ(version.out, std::string(p.version) + "\n");
    EXPECT_EQ(version.err, "");
}

// A program added here gets the test above without further code. Its version line is written out
// in full, since some rows hold more than the name and the project's version.
INSTANTIATE_TEST_SUITE_P(Programs, AboutOptions,
                         // one version for all, the project's; the two programs add their banners' own
                         ::testing::Values(Program{"Cinerun", "Cinerun " CINERUN_PROJECT_VERSION " (player 3.02)"},
                                           Program{"texrenew", "texrenew " CINERUN_PROJECT_VERSION " (renamer 3.1)"},
                                           Program{"tools/flcframes", "flcframes " CINERUN_PROJECT_VERSION},
                                           Program{"tools/flcexport", "flcexport " CINERUN_PROJECT_VERSION},
                                           Program{"tools/flcsample", "flcsample " CINERUN_PROJECT_VERSION},
                                           Program{"tools/texsample", "texsample " CINERUN_PROJECT_VERSION},
                                           Program{"tools/flcinfo", "flcinfo " CINERUN_PROJECT_VERSION},
                                           Program{"tools/flcmake", "flcmake " CINERUN_PROJECT_VERSION}),
                         [](const auto& info) {
                             // Only the part behind the last slash is used, as gtest allows no
                             // slash in these names: tools/flcinfo becomes flcinfo. The names must
                             // differ, so two programs with the same file name cannot both stand
                             // in the table.
                             std::string name = fs::path(info.param.path).filename().string();
                             return name;
                         });

// The option forms every tool takes, one row each: run in a fresh folder
// that holds a small animation, a.flc, and the sample texture file, t.tex
// (granite, oak, rust).  `made` must be there afterwards,
// `not_made` must not (an option taken for a file or folder name).
struct OptionForm {
    const char* tool; // in the build folder
    // Pasted unquoted behind the tool's name, so the shell splits it into words; an empty string
    // runs the tool without arguments.
    const char* args; // shell words
    int status;
    const char* out_has;  // "" for no check; "-" for nothing at all
    const char* err_has;  // likewise
    // Empty means no check, and as the two stand last, a row that makes no claim about files can
    // leave them off.
    const char* made = "";
    const char* not_made = "";
};

// gtest prints the row with this when a test fails; without it the message would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const OptionForm& f) { return os << f.tool << " " << f.args; }

// Like the class above, only a name and a kind of row for the tests below.
class OptionForms : public ::testing::TestWithParam<OptionForm> {};

// The row's arguments name files without a folder, so the tool is run from inside the fresh
// folder, and made and not_made are looked up there.
TEST_P(OptionForms, AreTakenTheUsualWay) {
    const OptionForm f = GetParam();
    const std::string dir = testing_support::temp_dir() + "/run";
    fs::create_directories(dir);
    testing_support::write_file(dir + "/a.flc", make_sample_animation(32, 20));
    ASSERT_TRUE(fs::exists(built("sample.tex"))) << "the build makes sample.tex";
    // A copy, so that no row can change the build's own sample.tex, which other tests read.
    fs::copy_file(built("sample.tex"), dir + "/t.tex");
    // Two pictures of 4 x 2, 24 bytes each, in two even greys so that they differ. The value comes
    // from the digit in the name: '1' is 49, and 49 * 40 = 1960, which is 168 in a byte; '2' is 50
    // and gives 2000, which is 208.
    for (const char* picture : {"p1.png", "p2.png"})
        ASSERT_TRUE(write_png_rgb(dir + "/" + picture, 4, 2, std::vector<uint8_t>(24, uint8_t(picture[1] * 40))));
    const Outcome r = run("cd '" + dir + "' && '" + built(f.tool) + "' " + f.args + " </dev/null");
    EXPECT_EQ(r.status, f.status) << r.err;
    // The empty string needs no case of its own, because find gives 0 for it in every text. The
    // "-" is compared as a std::string, since comparing the two pointers would not compare the
    // characters.
    const auto check = [](const std::string& text, const char* has, const char* what) {
        if (std::string(has) == "-") {
            EXPECT_EQ(text, "") << what;
        } else {
            EXPECT_NE(text.find(has), std::string::npos) << what << ": " << text;
        }
    };
    check(r.out, f.out_has, "standard output");
    check(r.err, f.err_has, "standard error");
    // The first character tells whether a name was given: in an empty string it is the closing
    // zero.
    if (*f.made) {
        EXPECT_TRUE(fs::exists(dir + "/" + f.made)) << f.made;
    }
    // This catches an option taken for an output name, and also a refused job that had already
    // begun its output.
    if (*f.not_made) {
        EXPECT_FALSE(fs::exists(dir + "/" + f.not_made)) << f.not_made;
    }
}

// The numbers in the rows follow from the 32 x 20 animation: --scale 2 with --aspect 1:1 gives 64
// x 40, without an aspect 64 x 48, and 64 frames at 40 ms each make 2.560 s. The sizes and counts
// must be changed along with the sample. Each test is named after its tool and the row's place in
// the whole list, as in flcinfo_0, so a row put in the middle renumbers those behind it.
INSTANTIATE_TEST_SUITE_P(
    Tools, OptionForms,
    ::testing::Values(
        // flcinfo: options on either side of the files, -- before a name that looks like one
        OptionForm{"tools/flcinfo", "-h", 0, "Usage:  flcinfo", "-"},
        OptionForm{"tools/flcinfo", "a.flc --help", 0, "Usage:  flcinfo", "-"},
        OptionForm{"tools/flcinfo", "--version a.flc", 0, "flcinfo " CINERUN_PROJECT_VERSION "\n", "-"},
        OptionForm{"tools/flcinfo", "--json a.flc", 0, "\"file\": \"a.flc\"", "-"},
        OptionForm{"tools/flcinfo", "a.flc --json", 0, "\"file\": \"a.flc\"", "-"},
        OptionForm{"tools/flcinfo", "--frames a.flc", 0, "  frame 1  offset", "-"},
        OptionForm{"tools/flcinfo", "--bogus a.flc", 2, "-", "flcinfo: --bogus: no such option\nUsage:  flcinfo"},
        OptionForm{"tools/flcinfo", "a.flc -x", 2, "-", "flcinfo: -x: no such option\nUsage:"},
        OptionForm{"tools/flcinfo", "--json=yes a.flc", 2, "-", "flcinfo: --json=yes: takes no value"},
        OptionForm{"tools/flcinfo", "--json", 2, "-", "Usage:  flcinfo"},
        OptionForm{"tools/flcinfo", "-- --json", 2, "-", "flcinfo: --json: No such file or directory\n"},
        // flcsample: an option is never a folder
        OptionForm{"tools/flcsample", "-h", 0, "Usage:  flcsample", "-", "", "-h"},
        OptionForm{"tools/flcsample", "--help out", 0, "Usage:  flcsample", "-", "", "out"},
        OptionForm{"tools/flcsample", "out --version", 0, "flcsample " CINERUN_PROJECT_VERSION "\n", "-", "", "out"},
        OptionForm{"tools/flcsample", "--bogus out", 2, "-", "flcsample: --bogus: no such option\nUsage:", "", "out"},
        OptionForm{"tools/flcsample", "out 32x20 -q", 2, "-", "flcsample: -q: no such option", "", "out"},
        OptionForm{"tools/flcsample", "", 2, "-", "Usage:  flcsample"},
        OptionForm{"tools/flcsample", "-- -h 32x20", 0, "-h/sample-32x20.flc: ", "-", "-h/sample-32x20.flc"},
        // texsample: an option is never the file it writes
        OptionForm{"tools/texsample", "-h", 0, "Usage:  texsample", "-", "", "-h"},
        OptionForm{"tools/texsample", "out.tex --help", 0, "Usage:  texsample", "-", "", "out.tex"},
        OptionForm{"tools/texsample", "--version", 0, "texsample " CINERUN_PROJECT_VERSION "\n", "-"},
        OptionForm{"tools/texsample", "--bogus out.tex", 2, "-", "texsample: --bogus: no such option\nUsage:", "",
                   "out.tex"},
        OptionForm{"tools/texsample", "out.tex more.tex", 2, "-", "Usage:  texsample FILE\n", "", "out.tex"},
        OptionForm{"tools/texsample", "-- -h", 0, "-", "-", "-h"},
        // flcexport: values as the next word or after =, on either side of the files
        OptionForm{"tools/flcexport", "-h", 0, "Usage:  flcexport", "-"},
        OptionForm{"tools/flcexport", "a.flc o.gif --help", 0, "Usage:  flcexport", "-", "", "o.gif"},
        OptionForm{"tools/flcexport", "a.flc --version o.gif", 0, "flcexport " CINERUN_PROJECT_VERSION "\n", "-", "",
                   "o.gif"},
        OptionForm{"tools/flcexport", "a.flc o.gif --scale 2", 0, "64 frames of 64 x 48", "", "o.gif"},
        OptionForm{"tools/flcexport", "--scale=2 --aspect 1:1 a.flc o.gif", 0, "64 frames of 64 x 40", "", "o.gif"},
        OptionForm{"tools/flcexport", "a.flc o.webp --loops 2 --quality=50 --ms 40", 0, "2.560 s a loop", "",
                   "o.webp"},
        OptionForm{"tools/flcexport", "--fps 25 --timing=file a.flc o.gif", 2, "-", "give one timing only", "",
                   "o.gif"},
        OptionForm{"tools/flcexport", "-d -- a.flc -o.gif", 0, "written to -o.gif", "", "-o.gif"},
        OptionForm{"tools/flcexport", "--bogus a.flc o.gif", 2, "-", "flcexport: --bogus: no such option\nUsage:", "",
                   "o.gif"},
        OptionForm{"tools/flcexport", "a.flc -x o.gif", 2, "-", "flcexport: -x: no such option\nUsage:", "", "o.gif"},
        OptionForm{"tools/flcexport", "a.flc o.gif --ms", 2, "-", "flcexport: --ms: needs a value\nUsage:", "",
                   "o.gif"},
        // flcframes: a folder of pictures, or a thumbnail
        OptionForm{"tools/flcframes", "-h", 0, "Usage:  flcframes", "-"},
        OptionForm{"tools/flcframes", "a.flc f --help", 0, "Usage:  flcframes", "-", "", "f"},
        OptionForm{"tools/flcframes", "--version a.flc f", 0, "flcframes " CINERUN_PROJECT_VERSION "\n", "-", "", "f"},
        OptionForm{"tools/flcframes", "a.flc f --indexed", 0, "65 pictures of 32 x 20 written to f", "",
                   "f/timing.tsv"},
        OptionForm{"tools/flcframes", "--indexed -d a.flc f", 0, "written to f", "", "f/0065.png"},
        OptionForm{"tools/flcframes", "--thumbnail 16 a.flc t.png --picture 2", 0, "-", "-", "t.png"},
        OptionForm{"tools/flcframes", "--thumbnail=16 -- a.flc -t.png", 0, "-", "-", "-t.png"},
        OptionForm{"tools/flcframes", "-- a.flc -f", 0, "written to -f", "", "-f/0001.png"},
        OptionForm{"tools/flcframes", "--bogus a.flc f", 2, "-", "flcframes: --bogus: no such option\nUsage:", "", "f"},
        OptionForm{"tools/flcframes", "a.flc f -q", 2, "-", "flcframes: -q: no such option\nUsage:", "", "f"},
        OptionForm{"tools/flcframes", "a.flc t.png --thumbnail", 2, "-", "flcframes: --thumbnail: needs a value", "",
                   "t.png"},
        OptionForm{"tools/flcframes", "--picture 2 a.flc f", 2, "-", "--picture=2 goes with --thumbnail", "", "f"},
        // texlist
        OptionForm{"tools/texlist", "-h", 0, "Usage:  texlist", "-"},
        OptionForm{"tools/texlist", "t.tex --help", 0, "Usage:  texlist", "-"},
        OptionForm{"tools/texlist", "--version t.tex", 0, "texlist " CINERUN_PROJECT_VERSION "\n", "-"},
        OptionForm{"tools/texlist", "t.tex", 0, "t.tex: 712 bytes\n", "-"},
        OptionForm{"tools/texlist", "t.tex --json", 0, "{\"file\": \"t.tex\"", "-"},
        OptionForm{"tools/texlist", "--json t.tex", 0, "{\"file\": \"t.tex\"", "-"},
        OptionForm{"tools/texlist", "--json=yes t.tex", 2, "-", "texlist: --json=yes: takes no value\nUsage:"},
        OptionForm{"tools/texlist", "--bogus t.tex", 2, "-", "texlist: --bogus: no such option\nUsage:"},
        OptionForm{"tools/texlist", "", 2, "-", "Usage:  texlist"},
        OptionForm{"tools/texlist", "-- -t.tex", 2, "", "texlist: -t.tex: No such file or directory\n"},
        // texrename: options among the names, never taken for one
        OptionForm{"tools/texrename", "-h", 0, "Usage:  texrename", "-"},
        OptionForm{"tools/texrename", "t.tex o.tex a b c --help", 0, "Usage:  texrename", "-", "", "o.tex"},
        OptionForm{"tools/texrename", "--version t.tex o.tex a b c", 0, "texrename " CINERUN_PROJECT_VERSION "\n", "-",
                   "", "o.tex"},
        OptionForm{"tools/texrename", "t.tex o.tex --path a b c", 0, "-", "-", "o.tex"},
        OptionForm{"tools/texrename", "t.tex o.tex a b c --no-path", 0, "-", "-", "o.tex"},
        OptionForm{"tools/texrename", "--map oak=pine t.tex o.tex --map=rust=iron", 0, "-", "-", "o.tex"},
        OptionForm{"tools/texrename", "-- t.tex -o.tex a b c", 0, "-", "-", "-o.tex"},
        OptionForm{"tools/texrename", "t.tex o.tex a -- -b c", 0, "-", "-", "o.tex"},
        OptionForm{"tools/texrename", "t.tex o.tex a -b c", 2, "-", "texrename: -b: no such option\nUsage:", "",
                   "o.tex"},
        OptionForm{"tools/texrename", "--bogus t.tex o.tex a b c", 2, "-", "texrename: --bogus: no such option\nUsage:",
                   "", "o.tex"},
        OptionForm{"tools/texrename", "t.tex o.tex --names", 2, "-", "texrename: --names: needs a value\nUsage:", "",
                   "o.tex"},
        OptionForm{"tools/texrename", "t.tex o.tex a b", 2, "-", "holds 3 texture chunks, and 2 new names were given",
                   "", "o.tex"},
        // flcmake: the output first, options anywhere among the pictures
        OptionForm{"tools/flcmake", "-h", 0, "Usage:  flcmake", "-"},
        OptionForm{"tools/flcmake", "o.flc p1.png --help", 0, "Usage:  flcmake", "-", "", "o.flc"},
        OptionForm{"tools/flcmake", "--version o.flc p1.png", 0, "flcmake " CINERUN_PROJECT_VERSION "\n", "-", "",
                   "o.flc"},
        OptionForm{"tools/flcmake", "o.flc p1.png p2.png --ms 40", 0, "2 pictures as 2 frames of 4 x 2, 40 ms", "-",
                   "o.flc"},
        OptionForm{"tools/flcmake", "--speed=30 --no-ring o.flc p1.png p2.png", 0, "30 ms a frame", "-", "o.flc"},
        OptionForm{"tools/flcmake", "-- -o.flc p1.png", 0, "written to -o.flc", "-", "-o.flc"},
        OptionForm{"tools/flcmake", "--bogus o.flc p1.png", 2, "-", "flcmake: --bogus: no such option\nUsage:", "",
                   "o.flc"},
        OptionForm{"tools/flcmake", "o.flc p1.png -x", 2, "-", "flcmake: -x: no such option\nUsage:", "", "o.flc"},
        OptionForm{"tools/flcmake", "o.flc p1.png --ms", 2, "-", "flcmake: --ms: needs a value\nUsage:", "", "o.flc"},
        OptionForm{"tools/flcmake", "o.flc", 2, "-", "flcmake: no input picture\nUsage:", "", "o.flc"}),
    [](const auto& info) { return fs::path(info.param.tool).filename().string() + "_" + std::to_string(info.index); });

// A name that would retitle and recolour a terminal: shown escaped in every
// message, and on standard output when that is a terminal; kept as given
// for a file or pipe.
TEST(ToolNames, AreShownEscapedOnATerminalAndInMessages) {
    const std::string dir = testing_support::temp_dir() + "/names";
    fs::create_directories(dir);
    // The name holds two control sequences, one that sets a window title and ends in BEL, and one
    // that sets the colour red. In the shown form each ESC is written as \e and the BEL as \a, and
    // the other characters stay as they are.
    const std::string hostile = "\x1b]2;owned\a\x1b[31mx.flc", shown = "\\e]2;owned\\a\\e[31mx.flc";
    testing_support::write_file(dir + "/" + hostile, make_sample_animation(32, 20));
    const std::string in = "cd '" + dir + "' && ";
    const auto q = testing_support::shell_quoted;
    // The space at the end lets the arguments be added directly.
    const auto tool = [&](const char* name) { return q(built(std::string("tools/") + name)) + " "; };

    // With "no" in front the name belongs to no file, so the tool has to put it into its message.
    const Outcome missing = run(in + tool("flcinfo") + q("no" + hostile));
    EXPECT_EQ(missing.err, "flcinfo: no" + shown + ": No such file or directory\n");
    // Standard output is a file here, not a terminal, so the name must come through with its
    // control bytes unchanged.
    const Outcome piped = run(in + tool("flcinfo") + q(hostile));
    EXPECT_EQ(piped.out.rfind(hostile + ": FLC, 32 x 20\n", 0), 0u) << piped.out;
    // A word that begins with dashes is refused as an option, and the message must escape it just
    // as it does a file name.
    const Outcome refused = run(in + tool("flcinfo") + q("--\x1b[31m") + " a.flc");
    EXPECT_EQ(refused.err.rfind("flcinfo: --\\e[31m: no such option\n", 0), 0u) << refused.err;
    // 9x9 alone is below the smallest size, so the word is refused whatever follows; the control
    // sequence behind it is there to be shown in the message.
    const Outcome no_size = run(in + tool("flcsample") + "out " + q("9x9\x1b[2J"));
    EXPECT_EQ(no_size.err, "flcsample: 9x9\\e[2J is no size from 16x16 to 1280x1024\n");
    const Outcome no_folder = run(in + tool("texsample") + q("none\x1b[31m/t.tex"));
    EXPECT_EQ(no_folder.status, 1);
    // Only the start is compared; the system's reason follows the colon.
    EXPECT_EQ(no_folder.err.rfind("texsample: cannot write none\\e[31m/t.tex: ", 0), 0u) << no_folder.err;

    // A trial run with the very options used below, so that a script that is not there, or does
    // not know them, skips the rest instead of failing it. The checks above have been made by
    // then.
    if (testing_support::exit_code(std::system("script -qec true /dev/null >/dev/null 2>&1")) != 0)
        GTEST_SKIP() << "no script(1) for a terminal";
    // standard output a terminal (script's pty); its transcript is what the terminal got
    for (const std::string& command :
         {tool("flcinfo") + q(hostile), tool("flcsample") + q("out" + hostile) + " 32x20"}) {
        // The command goes to script as one word for a shell of its own, so the names in it are
        // quoted twice, once for each shell. The -e option hands on the command's exit code, which
        // the next check needs; the transcript file is /dev/null, because script also copies what
        // the terminal got to its standard output, where run collects it.
        const Outcome shown_run = run(in + "script -qec " + q(command) + " /dev/null");
        EXPECT_EQ(shown_run.status, 0) << command;
        // Not one ESC byte may reach the terminal, from the name or from anything else the tool
        // prints.
        EXPECT_EQ(shown_run.out.find('\x1b'), std::string::npos) << shown_run.out;
        EXPECT_NE(shown_run.out.find("\\e]2;owned\\a\\e[31mx.flc"), std::string::npos) << shown_run.out;
    }
}

// A reader that has left (a pipe with no one at its other end): a write
// error said on standard error, exit code 1, never a silent death by SIGPIPE.
TEST(ToolOutput, AReaderThatLeavesIsAWriteError) {
    const std::string dir = testing_support::temp_dir() + "/pipe";
    fs::create_directories(dir);
    testing_support::write_file(dir + "/a.flc", make_sample_animation(32, 20));
    // The rows cover long and short output, among them --help and --version, whose few bytes may
    // not be written out before the program ends.
    struct Case {
        const char* tool;
        const char* args;
    } cases[] = {
        {"tools/flcinfo", "a.flc"},     {"tools/flcinfo", "--json --frames a.flc"},
        {"tools/flcinfo", "--help"},    {"tools/flcsample", "out 32x20"},
        {"tools/flcsample", "--version"}, {"tools/texsample", "-h"},
    };
    for (const Case& c : cases) {
        // `true` has ended long before the tool writes
        const std::string command = "( { sleep 0.3; cd '" + dir + "' && '" + built(c.tool) + "' " + c.args +
                                    "; echo $? >'" + dir + "/status'; } | true )";
        // The exit code of a pipe is that of its last command, here true, so the tool's own code
        // is carried out through the status file. The outer brackets matter as well: run adds its
        // redirections at the end, and without the brackets they would catch the standard error of
        // true and not that of the tool.
        const Outcome r = run(command);
        const std::string status = testing_support::read_text(dir + "/status");
        // A tool killed by SIGPIPE would leave 141 here, 128 and the signal's number 13, and no
        // message.
        EXPECT_EQ(status, "1\n") << c.tool << " " << c.args << ": " << r.err;
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << c.tool << " " << c.args << ": " << r.err;
        EXPECT_NE(r.err.find("Broken pipe"), std::string::npos) << c.tool << " " << c.args << ": " << r.err;
    }
}

// The other side of the empty folder used above: when a file of that name is there, it goes before
// the option.
TEST(AboutOptions, CinerunPlaysAFileNamedHelpWhenThereIsOne) {
    const std::string dir = testing_support::temp_dir();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the player opens it.
    std::ofstream(dir + "/--help") << std::string(200, 'x'); // a header of no animation
    Outcome r = run("cd '" + dir + "' && '" + built("Cinerun") + "' --help </dev/null");
    // Exit code 10 and the player's message show that the file was opened; the usage text would
    // have come with 0.
    EXPECT_EQ(r.status, 10);
    EXPECT_NE(r.out.find("Not a valid FLC file."), std::string::npos) << r.out;
}

// Each refusal below must end with code 1 and give the system's own reason, and each has a
// different cause: the folder, the file's name, or the room on the disk.
TEST(SampleMaker, MakesItsFolderAndSaysWhyItCannotWrite) {
    const std::string tool = built("tools/flcsample");
    const std::string dir = testing_support::temp_dir();
    // Neither new nor deeper is there, so two folders have to be made for one argument.
    Outcome made = run("'" + tool + "' '" + dir + "/new/deeper' 32x20");
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(fs::is_regular_file(dir + "/new/deeper/sample-32x20.flc"));

    // a folder where a file stands
    std::ofstream(dir + "/plain") << "x";
    // Here the folder would lie below a plain file, so making it fails and the message names the
    // folder that was asked for.
    Outcome blocked = run("'" + tool + "' '" + dir + "/plain/below' 32x20");
    EXPECT_EQ(blocked.status, 1);
    EXPECT_NE(blocked.err.find("cannot make the folder " + dir + "/plain/below: Not a directory"), std::string::npos)
        << blocked.err;
    // Here the argument is itself a plain file. Only the reason is compared, not which step of the
    // tool reports it.
    Outcome file_as_folder = run("'" + tool + "' '" + dir + "/plain' 32x20");
    EXPECT_EQ(file_as_folder.status, 1);
    EXPECT_NE(file_as_folder.err.find("Not a directory"), std::string::npos) << file_as_folder.err;

    // a sample file that cannot be written: a folder stands in its place
    fs::create_directories(dir + "/taken/sample-32x20.flc");
    Outcome taken = run("'" + tool + "' '" + dir + "/taken' 32x20");
    EXPECT_EQ(taken.status, 1);
    EXPECT_NE(taken.err.find("cannot write " + dir + "/taken/sample-32x20.flc: Is a directory"), std::string::npos)
        << taken.err;

    // a full disk: the reason, and no partial file left behind
    if (fs::exists("/dev/full")) {
        // The sample's name is a link to /dev/full, a device on which every write fails for want
        // of space, so a full disk is met without filling one. Systems without the device pass
        // over this part.
        fs::create_directories(dir + "/full");
        fs::create_symlink("/dev/full", dir + "/full/sample-32x20.flc");
        Outcome full = run("'" + tool + "' '" + dir + "/full' 32x20");
        EXPECT_EQ(full.status, 1);
        EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    }
}

TEST(SampleTextures, TheReadmesPipedJobRenamesAllThreeTexturesAndEnds) {
    const std::string sample = built("sample.tex");
    ASSERT_TRUE(fs::exists(sample)) << "the build makes sample.tex";
    const std::string dir = testing_support::temp_dir();
    fs::copy_file(sample, dir + "/sample.tex");
    // The shell's printf turns each \n into a line feed, so the keys are the input, the output, y
    // for the automatic paths, three names, and a last n that declines another job. As run adds
    // its redirections at the end, it is texrenew's output that is collected.
    Outcome r = run("cd '" + dir + "' && printf 'sample.tex\\nrenamed.tex\\ny\\nstone\\nbrick\\nmetal\\nn' | '" +
                built("texrenew") + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Conversion Complete - Convert another (Y/N)"), std::string::npos) << r.out;
    // Read as bytes and put into a string by its length, so that zero bytes between the chunks do
    // not cut the search short.
    auto bytes = testing_support::read_file(dir + "/renamed.tex");
    std::string text(bytes.begin(), bytes.end());
    for (const char* name : {"stone", "brick", "metal"})
        EXPECT_NE(text.find(std::string("c:\\vorlane\\textures\\") + name + ".vrt"), std::string::npos) << name;
    // one name too few: the final n is taken as the third name and the keys run out
    Outcome short_job = run("cd '" + dir + "' && printf 'sample.tex\\nshort.tex\\ny\\nstone\\nbrick\\nn' | '" +
                        built("texrenew") + "'");
    // Running out of keys must be told apart from an end by the answer n, which gave 0 above.
    EXPECT_EQ(short_job.status, 2);
}

} // namespace
