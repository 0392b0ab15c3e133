// Runs of the frame tools that do not end well, and hostile names: a failed
// flcframes run (a full disk, a signal) leaves its folder as it was, a
// reader that leaves standard output is a write error, names are shown
// escaped, and a name that is not UTF-8 is opened as given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "flc/flc_format.h"
#include "support/test_support.h"
#include "tools/flic_writer.h"

namespace fs = std::filesystem;
using namespace flc;

namespace {

// Puts flcframes and flcexport through runs that fail or are cut short, and through file names
// that are awkward to print or open. Failures are real ones: a tiny tmpfs that fills up, a folder
// standing where a picture should go, a SIGTERM, and a pipe without a reader. fill_earlier_run()
// and expect_earlier_run() work as a pair around a run and show that the output folder did not
// change. Tests that need control over the process fork and exec the tool themselves; the others
// go through run().
const std::string frames_tool = std::string(BUILD_DIR) + "/tools/flcframes";
const std::string exporter = std::string(BUILD_DIR) + "/tools/flcexport";

using testing_support::ToolRun;

// Standard output and standard error come back apart, as out and err, so a test can say on which
// one a message belongs.
ToolRun run(const std::string& tool, const std::vector<std::string>& args, const std::string& prefix = "") {
    return testing_support::run_tool(tool, args, prefix);
}

// Noise, which no PNG makes small: many pictures that take a while.
std::vector<uint8_t> noise_animation(int pictures) {
    const int w = 320, h = 200;
    FlicAnimation anim(FLC_ID, w, h, 40);
    // A fixed seed makes the same file on every run. It is carried on from picture to picture, so
    // no two pictures repeat the same noise from its start.
    uint32_t seed = 7;
    for (int f = 0; f < pictures; ++f) {
        std::vector<uint8_t> px(w * h), pal(768);
        // The unsigned arithmetic wraps at 32 bits by design, and the top byte is used because the
        // low bits of such a generator repeat after short periods.
        for (auto& p : px) p = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
        for (int i = 0; i < 768; ++i) pal[i] = uint8_t(i * 5 + f);
        anim.add_picture(px, pal);
    }
    return anim.finish();
}

// A folder holding an earlier run and a file of the person's own.
void fill_earlier_run(const std::string& dir) {
    fs::create_directories(dir);
    testing_support::write_file(dir + "/0001.png", {'o', 'l', 'd'});
    testing_support::write_file(dir + "/timing.tsv", {'o', 'l', 'd'});
    testing_support::write_file(dir + "/notes.txt", {'m', 'i', 'n', 'e'});
}
// The list of names has to match exactly, so a hidden work folder left behind fails as surely as a
// new picture does.
void expect_earlier_run(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"0001.png", "notes.txt", "timing.tsv"}));
    EXPECT_EQ(testing_support::read_text(dir + "/0001.png"), "old");
    EXPECT_EQ(testing_support::read_text(dir + "/timing.tsv"), "old");
}

class FrameToolRuns : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(frames_tool) || !fs::exists(exporter)) GTEST_SKIP() << "the tools are not built";
    }
};

TEST_F(FrameToolRuns, AFullDiskLeavesTheFolderAsItWas) {
    const std::string base = testing_support::temp_dir();
    // Six pictures of 64000 noisy pixels come to about 384000 bytes, well over the 200k file
    // system mounted below, so the disk fills partway through the set.
    const std::string file = testing_support::write_file(base + "/noise.flc", noise_animation(6));
    const std::string small = base + "/small";
    fs::create_directories(small);
    // Mounting needs privileges that an ordinary user lacks; the test is then skipped, not failed.
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=200k") != 0) GTEST_SKIP() << "no small file system here";
    const std::string dir = small + "/frames";
    fill_earlier_run(dir);
    const ToolRun r = run(frames_tool, {file, dir});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    // The name is cut after 000 because the picture at which the disk fills depends on how well
    // the ones before it compress.
    EXPECT_NE(r.err.find("flcframes: cannot write " + dir + "/000"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    // This has to come before umount, which takes the tmpfs and the folder in it away.
    expect_earlier_run(dir);
    umount(small.c_str());
}

// A picture that cannot be moved in (a folder of the person's stands in its
// place): said with how much of the set is there, in the singular for one.
TEST_F(FrameToolRuns, APictureThatCannotBeMovedInIsToldWithWhatIsThere) {
    const std::string base = testing_support::temp_dir();
    const std::string file = testing_support::write_file(base + "/noise.flc", noise_animation(3));
    for (const auto& [blocked, there] : {std::pair{"0001.png", "holds no picture"},
                                         std::pair{"0002.png", "holds the first picture"},
                                         std::pair{"0003.png", "holds the first 2 pictures"}}) {
        const std::string dir = base + "/frames-" + blocked;
        // The inner folder keeps the blocking one from being empty, so it cannot simply be removed
        // to make room for the picture.
        fs::create_directories(dir + "/" + blocked + "/mine");
        const ToolRun r = run(frames_tool, {file, dir});
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        // The pictures move in by number and the table is not there when one fails: with 0003.png
        // blocked, 0001.png and 0002.png are in place, hence "the first 2 pictures".
        EXPECT_NE(r.err.find("flcframes: cannot move " + dir + "/" + blocked + " into place: Is a directory; " + dir +
                             " " + there + " and no timing.tsv\n"),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(FrameToolRuns, ASignalMidwayLeavesTheFolderAsItWas) {
    const std::string base = testing_support::temp_dir();
    // Sixty pictures keep the tool busy long enough for the signal to arrive while it is still
    // writing.
    const std::string file = testing_support::write_file(base + "/noise.flc", noise_animation(60));
    const std::string dir = base + "/frames";
    fill_earlier_run(dir);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(null, 2);
        // The cast matters: execl takes variable arguments, and its list must end in a null of
        // pointer type.
        execl(frames_tool.c_str(), "flcframes", file.c_str(), dir.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit ends the child without running the exit handlers or
        // flushing the buffers it inherited from the test program.
        _exit(127);
    }
    // once some pictures are written aside
    auto pictures_aside = [&] {
        // With an error code, opening a folder that does not exist or has just gone gives an empty
        // range instead of an exception, and the next poll looks again.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().filename().string().rfind(".flcframes-", 0) == 0 && e.is_directory(ec))
                for (const auto& inner : fs::directory_iterator(e.path(), ec))
                    if (inner.path().filename() == "0003.png") return true;
        return false;
    };
    const bool seen = testing_support::wait_until(pictures_aside, std::chrono::milliseconds(1), 20000);
    // The child is signalled and reaped before any ASSERT, since a failed one returns at once and
    // would leave the process behind.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(seen) << "no picture was written aside";
    // The tool has to die of the signal itself; catching it to clean up and then exiting with a
    // code would not pass.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the signal";
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    expect_earlier_run(dir);
}

// Standard output a pipe whose reader has gone before anything is written.
ToolRun run_with_reader_gone(const std::string& tool, const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    // The read end is closed before the fork, so the child inherits no copy of it and its first
    // write to the pipe already finds no reader.
    close(fds[0]);
    const std::string err = testing_support::temp_dir() + "/stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        // Standard error goes to a file, because it has to be read after the child has ended and
        // the pipe serves only standard output.
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fds[1], 1), dup2(e, 2);
        std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is given as 128 plus its number, as shells do. A tool killed by SIGPIPE
    // would thus give 141, not the 1 that the test below expects.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), "", testing_support::read_text(err)};
}

TEST_F(FrameToolRuns, AReaderThatLeavesIsAWriteError) {
    const std::string dir = testing_support::temp_dir();
    FlicAnimation anim(FLC_ID, 8, 4, 70);
    anim.add_picture(std::vector<uint8_t>(32, 1), std::vector<uint8_t>(768, 40));
    const std::string file = testing_support::write_file(dir + "/a.flc", anim.finish());
    // The tools are held by reference, which is fine for file-level constants. The cases cover
    // decoding only, writing pictures and exporting a GIF, each of which reports on standard
    // output at its end.
    const struct {
        const std::string& tool;
        std::vector<std::string> args;
    } cases[] = {{frames_tool, {file, "-"}}, {frames_tool, {file, dir + "/f"}}, {exporter, {file, dir + "/a.gif"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ToolRun r = run_with_reader_gone(c.tool, c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(": cannot write the standard output: Broken pipe\n"), std::string::npos) << r.err;
    }
}

TEST_F(FrameToolRuns, NamesAreShownEscapedInMessages) {
    const std::string dir = testing_support::temp_dir();
    // The first sequence sets a terminal's window title and ends with the bell character; the
    // second turns the text red. Printed raw, the name would act on the terminal of whoever reads
    // the message.
    const std::string hostile = "\x1b]2;owned\a\x1b[31mx";
    FlicAnimation anim(FLC_ID, 8, 4, 70);
    anim.add_picture(std::vector<uint8_t>(32, 1), std::vector<uint8_t>(768, 40));
    const std::string file = testing_support::write_file(dir + "/" + hostile + ".flc", anim.finish());
    // A plain file where a parent folder is needed makes creating the output folder fail; the
    // folder ending in .gif on the next line does the same for the exporter's output.
    testing_support::write_file(dir + "/plain", {'x'});
    fs::create_directory(dir + "/" + hostile + ".gif");
    const std::string shown = "\\e]2;owned\\a\\e[31mx";
    const struct {
        const std::string& tool;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {exporter, {file, dir + "/" + hostile + ".png"}, dir + "/" + shown + ".png: OUT must end in .gif or .webp\n"},
        {exporter, {file, dir + "/" + hostile + ".gif"}, "cannot write " + dir + "/" + shown + ".gif: it is a folder\n"},
        {frames_tool, {file, dir + "/plain/" + hostile}, "cannot make the folder " + dir + "/plain/" + shown + ": "},
    };
    for (const auto& c : cases) {
        const ToolRun r = run(c.tool, c.args);
        // Checking for the escape byte anywhere also covers parts of the output outside the
        // expected message.
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // standard output to a file keeps the name as typed
    const ToolRun r = run(frames_tool, {file, "-"});
    EXPECT_EQ(r.code, 0) << r.err;
    const ToolRun written = run(exporter, {file, dir + "/" + hostile + ".webp"});
    EXPECT_EQ(written.code, 0) << written.err;
    EXPECT_NE(written.out.find("written to " + dir + "/" + hostile + ".webp\n"), std::string::npos) << written.out;
}

TEST_F(FrameToolRuns, ANameThatIsNotUtf8IsOpenedAsGiven) {
    const std::string dir = testing_support::temp_dir();
    FlicAnimation anim(FLC_ID, 8, 4, 70);
    anim.add_picture(std::vector<uint8_t>(32, 1), std::vector<uint8_t>(768, 40));
    // The bytes ff and fe occur in no valid UTF-8 text. A hex escape in C++ takes in every hex
    // digit that follows, so the next character must not be one; the u after \xfe ends it.
    const std::string file = testing_support::write_file(dir + "/bad\xff\xfeutf8.flc", anim.finish());
    const ToolRun frames = run(frames_tool, {file, dir + "/f\xff"});
    // the player's own opening of names decides this; a player that still
    // re-encodes them fails here before the tools' part begins
    if (frames.out.find("Error opening file") != std::string::npos) GTEST_SKIP() << "the player re-encodes names";
    EXPECT_EQ(frames.code, 0) << frames.out << frames.err;
    EXPECT_TRUE(fs::exists(dir + "/f\xff/0001.png"));
    const ToolRun exported = run(exporter, {file, dir + "/out\xfe.webp"});
    EXPECT_EQ(exported.code, 0) << exported.out << exported.err;
    EXPECT_TRUE(fs::exists(dir + "/out\xfe.webp"));
}

} // namespace
