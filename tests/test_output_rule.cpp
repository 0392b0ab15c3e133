// How the programs write a file the user names: links followed, devices and
// FIFOs written into, a replaced file's mode and owner kept, other hard
// links left alone, nothing left beside the output when a write fails or a
// signal ends the program.  texrenew and flcexport are run as built; the
// rule itself is checked on its own first.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "converter/conversion_request.h"
#include "converter/convert.h"
#include "converter/files.h"
#include "output/output_file.h"
#include "support/test_support.h"
#include "tools/sample_animation.h"

namespace {

using testing_support::read_file;
using testing_support::read_text;
using testing_support::shell_quoted;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

const std::string texrenew = std::string(BUILD_DIR) + "/texrenew";
const std::string flcexport = std::string(BUILD_DIR) + "/tools/flcexport";
// The sample is both the texrenew tests' input and the bytes that texsample has to reproduce later
// on.
const std::string sample_tex = std::string(BUILD_DIR) + "/sample.tex";

// Directory iteration has no fixed order, so the names are sorted to let tests compare a whole
// listing. Dot files are included, so a hidden temporary left behind makes such a comparison fail.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// lstat reports a link itself and not what it leads to, which the "stays a link" checks depend on.
// The struct starts zeroed, so a path that is not there fails every S_IS check.
struct stat lstat_of(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

void write_text(const std::string& path, const std::string& text) {
    testing_support::write_file(path, Bytes(text.begin(), text.end()));
}

// A FIFO's reader on a thread of its own: everything it read, or only the
// first `keep` bytes before it leaves.
class FifoReader {
  public:
    // The thread starts inside the initializer list and blocks in open until a writer comes.
    // Constructing the reader before running the program therefore does not hold up the test.
    explicit FifoReader(const std::string& path, size_t keep = SIZE_MAX)
        : path_(path), thread_([this, path, keep] {
              const int fd = ::open(path.c_str(), O_RDONLY);
              if (fd < 0) return;
              char buffer[65536];
              while (got_.size() < keep) {
                  // The request is capped at what is still wanted: with keep 1 a single byte is
                  // asked for, the loop ends, and the close leaves the writer with no reader.
                  const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, keep - got_.size()));
                  // Zero means every writer has closed the FIFO; an error ends the reading in the
                  // same way.
                  if (n <= 0) break;
                  got_.insert(got_.end(), buffer, buffer + n);
              }
              ::close(fd);
          }) {}
    // Once the writer is done: a reader still waiting for one is let go.
    Bytes take() {
        // Opening and closing a writing end wakes a thread still stuck in open and gives it end of
        // file. O_NONBLOCK makes the open fail at once when the reader has already gone, where a
        // plain one would wait for another.
        const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        // got_ belongs to the thread until this join, so it is read only afterwards.
        thread_.join();
        return got_;
    }
    // Destroying a joinable std::thread ends the process, so a test that returns early through an
    // ASSERT still has to release and join it here. After take() there is nothing left to join.
    ~FifoReader() {
        if (thread_.joinable()) take();
    }

  private:
    std::string path_;
    Bytes got_;
    // Declared last because members are built in this order: the thread uses got_ as soon as it
    // starts, so got_ must exist by then.
    std::thread thread_;
};

// ---- the rule on its own ----------------------------------------------------

TEST(OutputRule, FindsWhatANamedPathLeadsTo) {
    const std::string dir = testing_support::temp_dir();
    write_text(dir + "/file", "x");
    fs::create_directory(dir + "/sub");
    write_text(dir + "/sub/deep", "y");
    // Relative link texts count from the folder holding the link, so "file" here means dir/file,
    // and "sub/deep" below means dir/sub/deep.
    fs::create_symlink("file", dir + "/link");
    fs::create_symlink("sub/deep", dir + "/into_sub");
    // Two hops, chain to link to file: the result must be the final file and not the first link's
    // target.
    fs::create_symlink("link", dir + "/chain");
    fs::create_symlink("absent", dir + "/dangling");
    // Each of these two links names the other, so following them has no end and must be reported
    // as ELOOP.
    fs::create_symlink("loop_b", dir + "/loop_a");
    fs::create_symlink("loop_a", dir + "/loop_b");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    // A missing last component is no error, since a new file can be made there. Error is set when
    // the folder itself is absent (ENOENT) or when a regular file stands where a folder should be
    // (ENOTDIR).
    struct Case {
        std::string named, path;
        output::Kind kind;
        int error;
    } cases[] = {
        {dir + "/file", dir + "/file", output::Kind::regular, 0},
        {dir + "/link", dir + "/file", output::Kind::regular, 0},
        {dir + "/into_sub", dir + "/sub/deep", output::Kind::regular, 0},
        {dir + "/chain", dir + "/file", output::Kind::regular, 0},
        {dir + "/dangling", dir + "/absent", output::Kind::missing, 0},
        {dir + "/new", dir + "/new", output::Kind::missing, 0},
        {dir + "/sub", dir + "/sub", output::Kind::directory, 0},
        {dir + "/fifo", dir + "/fifo", output::Kind::other, 0},
        {"/dev/null", "/dev/null", output::Kind::other, 0},
        {dir + "/no_folder/new", dir + "/no_folder/new", output::Kind::missing, ENOENT},
        {dir + "/file/new", dir + "/file/new", output::Kind::missing, ENOTDIR},
    };
    for (const Case& c : cases) {
        const output::Destination d = output::find_destination(c.named);
        EXPECT_EQ(d.path, c.path) << c.named;
        EXPECT_EQ(int(d.kind), int(c.kind)) << c.named;
        EXPECT_EQ(d.error, c.error) << c.named;
    }
    EXPECT_EQ(output::find_destination(dir + "/loop_a").error, ELOOP);
}

// Each signal gets a forked child that opens the output, writes three bytes and raises the signal
// on itself. The parent then checks that the child died of that very signal, that the temporary is
// gone and that the old contents are untouched.
TEST(OutputRule, ATemporaryIsRemovedWhenASignalEndsAProgramWithTheMachine) {
    const std::string dir = testing_support::temp_dir();
    write_text(dir + "/out", "old");
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A child inherits ignored signals from its parent, so the default is restored before
            // pc::install sees the signal's state.
            signal(sig, SIG_DFL);
            pc::install(pc::TestConfig{});
            output::OutputFile file;
            // The exit codes tell the failing step apart: 3 for opening or writing, 4 for no
            // temporary on disk, 5 for a raise that returned. Any of them makes the WIFSIGNALED
            // check below print its status.
            if (!file.open(dir + "/out") || !file.write("new", 3)) _exit(3);
            // Without this check the listing in the parent would also pass if no temporary had
            // ever been made.
            if (access(file.aside().c_str(), F_OK) != 0) _exit(4);
            raise(sig);
            _exit(5);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << sig << " status " << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"out"}) << "signal " << sig;
        EXPECT_EQ(read_text(dir + "/out"), "old");
    }
}

// ---- the programs, each kind of output --------------------------------------

// One program writing one output: its exit code and what it printed.
struct ProgramRun {
    int code = -1;
    std::string out;
};

// The program under test, as a test sees it: it writes `input` to `output`.
struct Writer {
    // The name becomes part of the generated test names, where googletest accepts only letters,
    // digits and underscores.
    const char* name;
    // the input file it converts, made in `dir`
    std::function<std::string(const std::string& dir, bool large)> make_input;
    std::function<ProgramRun(const std::string& dir, const std::string& input, const std::string& output)> run;
    const char* done;       // printed when it wrote the output
    const char* write_fail; // printed when the output refused the bytes
    int write_fail_code;
    const char* extension;
};

// Runs the command inside dir, so the tests can pass bare file names. In a pipeline the error
// redirection and the exit status belong to the last command, which for texrenew is the program
// and not the printf feeding it.
ProgramRun run_in(const std::string& dir, const std::string& command) {
    const testing_support::ShellRun r =
        testing_support::run_shell("cd " + shell_quoted(dir) + " && ASAN_OPTIONS=detect_leaks=0 " + command + " 2>&1");
    return {testing_support::exit_code(r.status), r.out};
}

const Writer texrenew_writer{
    "texrenew",
    [](const std::string& dir, bool large) {
        Bytes bytes = read_file(sample_tex);
        // more than a pipe holds, with nothing in it that the passes look for
        if (large) bytes.resize(bytes.size() + 256 * 1024, 0);
        testing_support::write_file(dir + "/in.tex", bytes);
        return std::string("in.tex");
    },
    [](const std::string& dir, const std::string& input, const std::string& output) {
        // The answers texrenew reads from standard input, one to a line. The two file names go in
        // through %s so that a percent sign or backslash in them is not taken as formatting;
        // stone, brick and metal name the sample's three chunks.
        return run_in(dir, "printf '%s\\n%s\\nn\\nstone\\nbrick\\nmetal\\nn' " + shell_quoted(input) + " " +
                               shell_quoted(output) + " | " + shell_quoted(texrenew));
    },
    "Conversion Complete",
    "Unknown error - Press any key",
    1,
    ".tex",
};

const Writer flcexport_writer{
    "flcexport",
    [](const std::string& dir, bool) {
        // its GIF is far larger than a pipe holds
        testing_support::write_file(dir + "/in.flc", make_sample_animation(160, 100));
        return std::string("in.flc");
    },
    [](const std::string& dir, const std::string& input, const std::string& output) {
        return run_in(dir, shell_quoted(flcexport) + " " + shell_quoted(input) + " " + shell_quoted(output));
    },
    "written to",
    "cannot write",
    1,
    ".gif",
};

// Each test runs once per program. SetUp first makes a plain new file with the same input, and its
// bytes are the yardstick for links, FIFOs and replaced files.
class OutputKinds : public testing::TestWithParam<const Writer*> {
  protected:
    void SetUp() override {
        const Writer& w = *GetParam();
        dir = testing_support::temp_dir();
        input = w.make_input(dir, false);
        // what the program writes into a new file: the bytes every other kind must get
        const ProgramRun r = w.run(dir, input, "expected" + std::string(w.extension));
        // A fatal failure in SetUp keeps the test body from running, so no test compares against
        // missing or empty expected bytes.
        ASSERT_EQ(r.code, 0) << r.out;
        expected = read_file(dir + "/expected" + w.extension);
        ASSERT_FALSE(expected.empty());
        // The reference output is removed so that later listings of dir hold just the input and
        // what the test itself adds.
        fs::remove(dir + "/expected" + std::string(w.extension));
    }
    std::string out_name(const char* base) const { return std::string(base) + GetParam()->extension; }
    // Runs the program onto `name` and checks it finished.
    void write_to(const std::string& name) {
        const ProgramRun r = GetParam()->run(dir, input, name);
        EXPECT_NE(r.out.find(GetParam()->done), std::string::npos) << r.out;
    }
    std::string dir, input;
    Bytes expected;
};

TEST_P(OutputKinds, ALinkIsFollowedAndStaysALink) {
    fs::create_directory(dir + "/elsewhere");
    const std::string target = dir + "/elsewhere/" + out_name("real");
    write_text(target, "old contents");
    // The link text is relative to dir while the target lies in elsewhere, so a program that
    // resolved it against the wrong folder would miss the file.
    fs::create_symlink("elsewhere/" + out_name("real"), dir + "/" + out_name("link"));
    write_to(out_name("link"));
    EXPECT_TRUE(S_ISLNK(lstat_of(dir + "/" + out_name("link")).st_mode));
    EXPECT_EQ(read_file(target), expected);
    // written aside in the target's folder, and nothing left there or here
    EXPECT_EQ(names_in(dir + "/elsewhere"), std::vector<std::string>{out_name("real")});
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"elsewhere", input, out_name("link")}));
}

TEST_P(OutputKinds, ADanglingLinkIsWrittenThrough) {
    fs::create_symlink(out_name("made"), dir + "/" + out_name("link"));
    write_to(out_name("link"));
    EXPECT_TRUE(S_ISLNK(lstat_of(dir + "/" + out_name("link")).st_mode));
    EXPECT_EQ(read_file(dir + "/" + out_name("made")), expected);
    // umask can only be read by setting it, so it is set to 0 and put back at once. With a mask of
    // 022 the new file must have mode 0644, as any ordinarily created file would.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(lstat_of(dir + "/" + out_name("made")).st_mode & 07777, 0666 & ~mask);
}

TEST_P(OutputKinds, AFifoWithAReaderGetsTheBytesAndStaysAFifo) {
    const std::string fifo = dir + "/" + out_name("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0640), 0);
    // The reader has to be started before the program, because a plain open of a FIFO for writing
    // waits until someone reads.
    FifoReader reader(fifo);
    write_to(out_name("fifo"));
    EXPECT_EQ(reader.take(), expected);
    EXPECT_TRUE(S_ISFIFO(lstat_of(fifo).st_mode));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{out_name("fifo"), input}));
}

TEST_P(OutputKinds, TheNullDeviceIsWrittenAndStaysADevice) {
    // flcexport wants a name ending in .gif: a link to the device
    std::string name = "/dev/null";
    if (GetParam() == &flcexport_writer) {
        name = out_name("null");
        fs::create_symlink("/dev/null", dir + "/" + name);
    }
    write_to(name);
    EXPECT_TRUE(S_ISCHR(lstat_of("/dev/null").st_mode));
    // Catches an extension being added to the device's name, which would make a separate file such
    // as /dev/null.tex.
    EXPECT_FALSE(fs::exists("/dev/null" + std::string(GetParam()->extension)));
    std::vector<std::string> left{input};
    if (name != "/dev/null") left.push_back(name);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names_in(dir), left);
}

TEST_P(OutputKinds, AReplacedFileKeepsItsModeAndOwner) {
    // 0600 as a private file has it; 0640 as no temporary starts
    for (mode_t mode : {mode_t(0600), mode_t(0640)}) {
        const std::string path = dir + "/" + out_name("private");
        write_text(path, "old");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        // Giving a file to another owner takes root, so an ordinary user's run checks the mode
        // alone. The two ids differ from each other so that a swapped user and group would show.
        const bool root = geteuid() == 0;
        if (root) {
            ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
        }
        write_to(out_name("private"));
        EXPECT_EQ(read_file(path), expected);
        const struct stat st = lstat_of(path);
        EXPECT_EQ(st.st_mode & 07777, mode);
        if (root) {
            EXPECT_EQ(st.st_uid, 4321u);
            EXPECT_EQ(st.st_gid, 4322u);
        }
    }
}

TEST_P(OutputKinds, AFileWithTwoLinksIsReplacedUnderTheNamedPathOnly) {
    const std::string named = dir + "/" + out_name("named");
    write_text(named, "old");
    // Both names share one inode here. Writing in place would change the contents seen through
    // either; putting a new file under the named path leaves the other name with "old".
    ASSERT_EQ(link(named.c_str(), (dir + "/" + out_name("other")).c_str()), 0);
    write_to(out_name("named"));
    EXPECT_EQ(read_file(named), expected);
    EXPECT_EQ(read_text(dir + "/" + out_name("other")), "old");
}

TEST_P(OutputKinds, AFifoWhoseReaderLeavesIsAWriteError) {
    const Writer& w = *GetParam();
    const std::string large = w.make_input(dir, true);
    const std::string fifo = dir + "/" + out_name("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader takes one byte and leaves. The large output does not fit in the pipe, so the
    // program must still be writing at that point and meets the broken pipe.
    FifoReader reader(fifo, 1);
    const ProgramRun r = w.run(dir, large, out_name("fifo"));
    EXPECT_EQ(reader.take().size(), 1u);
    // An ordinary exit code together with the message shows that the program handled the failed
    // write itself and was not killed by SIGPIPE.
    EXPECT_EQ(r.code, w.write_fail_code) << r.out;
    EXPECT_NE(r.out.find(w.write_fail), std::string::npos) << r.out;
    EXPECT_TRUE(S_ISFIFO(lstat_of(fifo).st_mode));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{out_name("fifo"), large}));
}

// A small tmpfs of the test's own, filled to the last byte.
class FullDisk {
  public:
    explicit FullDisk(const std::string& at) : at_(at) {
        fs::create_directory(at);
        // Mounting needs privileges the test run may not have. On failure mounted_ stays false,
        // the destructor unmounts nothing, and the test skips itself.
        if (mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") != 0) return;
        mounted_ = true;
    }
    ~FullDisk() {
        // The mount must go before the temporary folder can be removed; MNT_DETACH takes it out of
        // the tree even if something still holds it open.
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    void fill() {
        const int fd = ::open((at_ + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        char block[4096] = {};
        // Whole blocks go in until a write fails, then single bytes use up whatever remains, so
        // that not even a tiny output finds room.
        while (::write(fd, block, sizeof block) > 0) {
        }
        while (::write(fd, block, 1) > 0) {
        }
        ::close(fd);
    }

  private:
    std::string at_;
    bool mounted_ = false;
};

TEST_P(OutputKinds, AFullDiskIsAWriteErrorAndTheOldOutputStays) {
    const Writer& w = *GetParam();
    FullDisk disk(dir + "/full");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string old = dir + "/full/" + out_name("old");
    // The old output must be written before fill(), since afterwards there is no space for it.
    write_text(old, "old contents");
    disk.fill();
    const ProgramRun r = w.run(dir, input, "full/" + out_name("old"));
    EXPECT_EQ(r.code, w.write_fail_code) << r.out;
    EXPECT_NE(r.out.find(w.write_fail), std::string::npos) << r.out;
    EXPECT_EQ(read_text(old), "old contents");
    EXPECT_EQ(names_in(dir + "/full"), (std::vector<std::string>{"filler", out_name("old")}));
}

// The last argument names the instances after the program, giving test names that end in /texrenew
// or /flcexport instead of /0 and /1.
INSTANTIATE_TEST_SUITE_P(Programs, OutputKinds, testing::Values(&texrenew_writer, &flcexport_writer),
                         [](const testing::TestParamInfo<const Writer*>& info) { return std::string(info.param->name); });

TEST(TexrenewOutput, AnOutputThatLeadsToTheInputIsRefused) {
    const std::string dir = testing_support::temp_dir();
    const std::string input = texrenew_writer.make_input(dir, false);
    const Bytes before = read_file(dir + "/" + input);
    // The output name differs from the input's but leads to the same file, so comparing the names
    // as text would not notice that the conversion is about to overwrite its own source.
    fs::create_symlink(input, dir + "/alias.tex");
    const ProgramRun r = texrenew_writer.run(dir, input, "alias.tex");
    EXPECT_NE(r.out.find("Unknown error"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir + "/" + input), before);
    EXPECT_TRUE(S_ISLNK(lstat_of(dir + "/alias.tex").st_mode));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"alias.tex", input}));
}

TEST(SampleMakers, WriteThroughTheSameRule) {
    const std::string dir = testing_support::temp_dir();
    const std::string texsample = std::string(BUILD_DIR) + "/tools/texsample";
    const std::string flcsample = std::string(BUILD_DIR) + "/tools/flcsample";
    fs::create_directory(dir + "/real");
    write_text(dir + "/real/t.tex", "old");
    // 0640 here and 0604 below are unlike what a new file gets under a usual umask, so matching
    // modes at the end show that they were carried over.
    ASSERT_EQ(chmod((dir + "/real/t.tex").c_str(), 0640), 0);
    fs::create_symlink("real/t.tex", dir + "/t.tex");
    fs::create_directory(dir + "/anims");
    write_text(dir + "/real/s.flc", "old");
    ASSERT_EQ(chmod((dir + "/real/s.flc").c_str(), 0604), 0);
    // flcsample is given a folder and a size and forms the file name itself, so the link has to
    // stand ready under that exact name. Its text climbs out of anims with "..", as it is resolved
    // from there.
    fs::create_symlink("../real/s.flc", dir + "/anims/sample-32x32.flc");
    ASSERT_EQ(run_in(dir, shell_quoted(texsample) + " t.tex").code, 0);
    ASSERT_EQ(run_in(dir, shell_quoted(flcsample) + " anims 32x32").code, 0);
    EXPECT_EQ(read_file(dir + "/real/t.tex"), read_file(sample_tex));
    EXPECT_EQ(read_file(dir + "/real/s.flc"), make_sample_animation(32, 32));
    EXPECT_EQ(lstat_of(dir + "/real/t.tex").st_mode & 07777, 0640u);
    EXPECT_EQ(lstat_of(dir + "/real/s.flc").st_mode & 07777, 0604u);
    EXPECT_TRUE(S_ISLNK(lstat_of(dir + "/t.tex").st_mode));
    EXPECT_TRUE(S_ISLNK(lstat_of(dir + "/anims/sample-32x32.flc").st_mode));
    EXPECT_EQ(names_in(dir + "/real"), (std::vector<std::string>{"s.flc", "t.tex"}));
}

TEST(TexrenewOutput, ItsUnfinishedFileHasAMadeUpNameInTheFolderTheLinkLeadsTo) {
    const std::string dir = testing_support::temp_dir();
    fs::create_directory(dir + "/elsewhere");
    write_text(dir + "/elsewhere/real.tex", "old");
    fs::create_symlink("elsewhere/real.tex", dir + "/link.tex");
    // one name for three chunks: the job stops at the second question
    pc::install(testing_support::scripted_pc("stone\r"));
    const ConversionRequest request{testing_support::write_file(dir + "/in.tex", read_file(sample_tex)),
                                    dir + "/link.tex", false};
    EXPECT_THROW(convert_texture_file(request), pc::InputEnded);
    close_all_files();
    const std::string aside = unfinished_output_name();
    // The folder's dots are turned into [.] so that they match only themselves: /tmp/a.b becomes
    // /tmp/a[.]b. The whole path must then be that folder, elsewhere, and eight uppercase hex
    // digits with no extension.
    EXPECT_TRUE(std::regex_match(aside, std::regex(std::regex_replace(dir, std::regex("[.]"), "[.]") +
                                                   "/elsewhere/[0-9A-F]{8}")))
        << aside;
    // The file outlives both the exception and close_all_files(); it is
    // discard_unfinished_output() that removes it, which the listing below confirms.
    EXPECT_TRUE(fs::exists(aside));
    discard_unfinished_output();
    pc::shutdown();
    EXPECT_EQ(names_in(dir + "/elsewhere"), std::vector<std::string>{"real.tex"});
    EXPECT_EQ(read_text(dir + "/elsewhere/real.tex"), "old");
}

// ---- a signal during an export ----------------------------------------------

TEST(ExportSignals, EndTheExportAndLeaveOnlyTheOldOutput) {
    const std::string dir = testing_support::temp_dir();
    // large enough that the export is still writing when the signal comes
    testing_support::write_file(dir + "/in.flc", make_sample_animation(640, 480));
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // Written afresh for each signal, so every round has an old output that must survive.
        write_text(dir + "/out.gif", "old");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // as from an interactive shell: none of them ignored
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(s, SIG_DFL);
            const int null = ::open("/dev/null", O_WRONLY);
            // The child's standard output goes to /dev/null to keep the export's messages out of
            // the test log.
            dup2(null, 1);
            if (chdir(dir.c_str()) != 0) _exit(127);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            execl(flcexport.c_str(), "flcexport", "in.flc", "out.gif", "--scale=8", nullptr);
            // Reached only when execl fails. _exit leaves at once, without running the test
            // program's own exit handlers in the child.
            _exit(127);
        }
        // The signal is held back until a name starting with ".out.gif." appears, so that it
        // arrives with a half-written file on disk. Sent sooner, it could end the program before
        // there was anything to clean up.
        const bool aside = testing_support::wait_until(
            [&] {
                for (const auto& name : names_in(dir))
                    if (name.rfind(".out.gif.", 0) == 0) return true;
                return false;
            },
            std::chrono::milliseconds(10), 3000);
        // The child is signalled and reaped before the result of the wait is asserted, so a failed
        // wait leaves no export running. If it has already exited, it still holds its pid until
        // waitpid, so the signal cannot reach another process.
        kill(child, sig);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(aside) << "no file written aside";
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << sig << " status " << status;
        // a shell shows 128 + the signal: 130, 143, 129, 131
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(read_text(dir + "/out.gif"), "old");
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"in.flc", "out.gif"})) << "signal " << sig;
    }
}

} // namespace
