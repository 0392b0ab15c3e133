// texrename against texrenew: the same jobs give the same bytes, and every
// job that cannot be done is refused with its reason before OUT is touched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "tex_fixtures.h"

namespace {

using namespace tex_fixtures;
using testing_support::run_shell;
using testing_support::shell_quoted;

// One folder for the files of a test program.
const std::string& work() {
    // The folder is made at the first call and kept for the rest of the process, so every test
    // here writes into the same one. Tests that reuse a name such as in.tex overwrite it, and so
    // must write it anew before they use it.
    static const std::string dir = testing_support::temp_dir();
    return dir;
}

std::string binary(const char* name) { return std::string(BUILD_DIR) + "/" + name; }

// What one run gave back: the exit code, and the standard output and standard error joined in one
// text.
struct Ran {
    int code;
    std::string out;
};

// The arguments are pasted into a shell command as they stand, so the caller quotes file names,
// and may also put a redirection such as "< names.txt" among them. Standard error is joined to
// standard output because the tests look for the tool's messages in the same text.
Ran texrename(const std::string& args) {
    auto r = run_shell(binary("tools/texrename") + " " + args + " 2>&1");
    return {testing_support::exit_code(r.status), r.out};
}

// The job piped into texrenew: input, output, the pathnames answer, the
// names, and "n" to the completion question.
Bytes texrenew(const std::string& in, const std::vector<std::string>& names, bool path) {
    const std::string out = work() + "/by_texrenew.tex";
    // The answers in the order they are asked for. With the names a, b, c and no paths the keys
    // are IN, OUT, n, a, b, c, each ended by a line feed, then a last n without one. An empty name
    // becomes an empty line.
    std::string keys = in + "\n" + out + "\n" + (path ? "y" : "n") + "\n";
    for (const std::string& n : names) keys += n + "\n";
    keys += "n";
    const std::string keys_file = work() + "/keys";
    testing_support::write_file(work() + "/keys", Bytes(keys.begin(), keys.end()));
    // The exit code is not looked at here; a caller learns of a failed run only from the bytes
    // read back.
    run_shell(binary("texrenew") + " < " + shell_quoted(keys_file) + " > /dev/null 2>&1");
    return testing_support::read_file(out);
}

// Each word brings its own space in front, so the result can be put straight behind "--" or a file
// name; no names give an empty string. The quoting keeps an empty name as a word of its own
// instead of letting the shell drop it.
std::string words(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += " " + shell_quoted(n);
    return s;
}

// Two texture chunks, granite and rust, each followed by a description, so a job on this file must
// give exactly two names.
Bytes two_chunks_with_descs() {
    return TexFile{}.header().texture('4', "granite").desc("rough ").texture('2', "rust").desc("old").bytes;
}

// Each job goes through both programs from the same input file, and texrenew's output is the
// expected one. No bytes are written down here, so a change in what texrenew stores changes what
// texrename has to give.
TEST(Texrename, SameBytesAsTexrenewPiped) {
    struct Job {
        const char* what;
        Bytes input;
        std::vector<std::string> names;
        bool path;
    } jobs[] = {
        {"texsample's file", testing_support::read_file(binary("sample.tex")), {"a", "b", "c"}, false},
        {"automatic paths", testing_support::read_file(binary("sample.tex")), {"stone", "", "x.vrt"}, true},
        {"longer and empty names", two_chunks_with_descs(), {std::string(200, 'n'), ""}, false},
        {"names that spell identifiers", two_chunks_with_descs(), {"DESCPRP", "prpDesc"}, false},
        {"code page 437 from UTF-8", two_chunks_with_descs(), {"caf\xC3\xA9", "\xE2\x96\x91na\xC3\xAFve"}, false},
        {"a chunk inside a DESC", TexFile{}.header().desc("x").texture('3', "in").raw("PRP").raw(Bytes(13, 1)).bytes,
         {"out"}, true},
        {"no DESC marker", TexFile{}.header().texture('4', "a").desc("none", false, 2).bytes, {"bcdef"}, false},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.what);
        const std::string in = testing_support::write_file(work() + "/in.tex", job.input);
        const std::string out = work() + "/by_texrename.tex";
        const Ran r = texrename(shell_quoted(in) + " " + shell_quoted(out) + (job.path ? " --path" : "") + " --" +
                                words(job.names));
        // A failure here ends the whole test, so the jobs after it are not run.
        ASSERT_EQ(r.code, 0) << r.out;
        const Bytes expect = texrenew(in, job.names, job.path);
        // Without this check two empty results would compare as equal and the job would pass with
        // nothing renamed.
        ASSERT_FALSE(expect.empty());
        EXPECT_EQ(testing_support::read_file(out), expect);
    }
}

// The names from a file (CR LF or LF, a last line without one) and by
// renaming: the same bytes as the names typed one by one.
TEST(Texrename, NamesFileAndMapGiveTheSameBytes) {
    const std::string in = testing_support::write_file(work() + "/in.tex", testing_support::read_file(binary("sample.tex")));
    const std::string& dir = work();
    // The sample holds granite, oak and rust in this order. Oak keeps its name, so the renaming
    // below, which speaks only of granite and rust, must come to the same bytes as this full list.
    const Bytes expect = texrenew(in, {"slate", "oak", "iron"}, false);
    // All three line ends in one file: CR LF after slate, LF after oak, none after iron. A CR left
    // on the first name would show as a difference in the bytes.
    const std::string names = "slate\r\noak\niron";
    testing_support::write_file(work() + "/names.txt", Bytes(names.begin(), names.end()));
    Ran r = texrename(shell_quoted(in) + " " + shell_quoted(dir + "/a.tex") + " --names " +
                      shell_quoted(dir + "/names.txt"));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(testing_support::read_file(dir + "/a.tex"), expect);
    // Both ways to write the option, with = and as the next word, standing before and between the
    // two files. In the first form only the first = ends the option's name; the second parts the
    // old name from the new.
    r = texrename("--map=granite=slate " + shell_quoted(in) + " --map rust=iron " + shell_quoted(dir + "/b.tex"));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(testing_support::read_file(dir + "/b.tex"), expect);
    // the names from standard input
    r = texrename(shell_quoted(in) + " " + shell_quoted(dir + "/d.tex") + " --names=- < " + shell_quoted(dir + "/names.txt"));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(testing_support::read_file(dir + "/d.tex"), expect);
    // an automatic path is found by its base name, and the new name gets one
    const std::string automatic = testing_support::write_file(
        work() + "/auto.tex", TexFile{}.header().texture('4', "c:\\vorlane\\textures\\stone.vrt").desc("d").bytes);
    r = texrename(shell_quoted(automatic) + " " + shell_quoted(dir + "/e.tex") + " --path --map=stone=granite");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(testing_support::read_file(dir + "/e.tex"), texrenew(automatic, {"granite"}, true));
    // an OLD that names nothing is told, the job done all the same
    r = texrename(shell_quoted(in) + " " + shell_quoted(dir + "/c.tex") + " --map=granite=slate --map=rust=iron "
                  "--map=marble=x");
    // The message is looked for in the joined output, since an OLD without a match changes neither
    // the exit code nor the other renamings.
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("no texture chunk of"), std::string::npos) << r.out;
}

// The table shows the exit codes apart: 2 for a command line that cannot be carried out, 10 for an
// input that cannot be used, 1 for an output that cannot be written.
TEST(Texrename, RefusalsLeaveOutUntouched) {
    const std::string& dir = work();
    const std::string sample = shell_quoted(testing_support::write_file(work() + "/s.tex", testing_support::read_file(binary("sample.tex"))));
    Bytes cut = TexFile{}.header().texture('4', "abc").bytes;
    // The texture chunk starts at byte 20, as the message expected below says, so 80 of its bytes
    // are left and its name is not reached.
    cut.resize(100);
    const std::string cut_in = shell_quoted(testing_support::write_file(work() + "/cut.tex", cut));
    const std::string none = shell_quoted(testing_support::write_file(work() + "/none.tex", TexFile{}.header().desc("d").bytes));
    const std::string tiny = shell_quoted(testing_support::write_file(work() + "/tiny.tex", Bytes{'T', 'X', 'T', '4'}));
    const std::string one = shell_quoted(testing_support::write_file(work() + "/one.tex", Bytes{'T'}));
    // The same file under a second name, so comparing the two names as text would not find that
    // OUT is the input.
    symlink((dir + "/s.tex").c_str(), (dir + "/link.tex").c_str());
    const std::string out = shell_quoted(dir + "/out.tex");
    // The case of 232 letters sits right on the limit: with --path the folder in front takes 20
    // characters and .vrt takes 4, and 20 + 232 + 4 = 256.
    struct Case {
        // Shell text, not a list of words: the $(printf ...) parts are run by the shell and put a
        // tab or the three UTF-8 bytes of the euro sign into a name.
        std::string args;
        int code;
        std::string message;
    } cases[] = {
        {sample + " " + out + " a b", 2, "holds 3 texture chunks, and 2 new names were given"},
        {sample + " " + out + " a b c d", 2, "holds 3 texture chunks, and 4 new names were given"},
        {sample + " " + out, 2, "no new names"},
        {sample + " " + out + " a --map=b=c", 2, "do not go together"},
        {sample + " " + out + " --map=bc", 2, "OLD=NEW wanted"},
        {sample + " " + out + " a \"$(printf 'b\\tc')\" d", 2, "is no character of code page 437"},
        {sample + " " + out + " a \"$(printf '\\342\\202\\254')\" d", 2, "is no character of code page 437"},
        {sample + " " + out + " --path a " + std::string(232, 'b') + " c", 2, "makes a stored name of 256 characters"},
        {sample + " " + shell_quoted(dir + "/link.tex") + " a b c", 2, "is the input"},
        {sample + " " + sample + " a b c", 2, "is the input"},
        {none + " " + out + " a", 10, "no texture chunk found: not a texture file?"},
        {cut_in + " " + out + " a", 10, "the texture chunk at 20 is cut off before its name"},
        {tiny + " " + out + " a", 10, "tiny.tex: 4 bytes, too short for a texture file's header"},
        {one + " " + out + " a", 10, "one.tex: 1 byte, too short for a texture file's header"},
        {shell_quoted(dir) + " " + out + " a", 10, "is a folder"},
        {shell_quoted(dir + "/missing.tex") + " " + out + " a", 10, "No such file or directory"},
        {sample + " " + shell_quoted(dir + "/no/such/folder.tex") + " a b c", 1, "cannot write"},
        {sample + " " + shell_quoted(dir) + " a b c", 1, "Is a directory"},
        {sample + " /dev/full a b c", 1, "No space left on device"},
        {sample, 2, "IN and OUT are both needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Ran r = texrename(c.args);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // No case may leave this file behind, and as the folder is shared, no other test may write
        // an out.tex into it.
        EXPECT_NE(access((dir + "/out.tex").c_str(), F_OK), 0);
    }
    // the input, refused as its own output, is whole
    EXPECT_EQ(testing_support::read_file(dir + "/s.tex"), testing_support::read_file(binary("sample.tex")));
}

// The output rule: a link is followed and stays a link, the old mode is kept.
TEST(Texrename, OutputRule) {
    const std::string& dir = work();
    const std::string in = testing_support::write_file(work() + "/in.tex", testing_support::read_file(binary("sample.tex")));
    const std::string target = testing_support::write_file(work() + "/target.tex", Bytes{1, 2, 3});
    // The mode is set outright, so that the check below does not hang on the umask the test runs
    // under.
    chmod(target.c_str(), 0640);
    symlink(target.c_str(), (dir + "/via.tex").c_str());
    const Ran r = texrename(shell_quoted(in) + " " + shell_quoted(dir + "/via.tex") + " a b c");
    ASSERT_EQ(r.code, 0) << r.out;
    struct stat st {};
    // lstat looks at the link itself, where stat below follows it to the target; with stat here a
    // link replaced by a plain file would go unseen.
    ASSERT_EQ(lstat((dir + "/via.tex").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(testing_support::read_file(target), texrenew(in, {"a", "b", "c"}, false));

    // a FIFO is written into, once the output is complete
    const std::string fifo = dir + "/fifo", got = dir + "/from_fifo.tex";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader is started in the background first, because opening a FIFO for writing blocks
    // until someone opens it for reading. The final wait lets cat finish, so that its file is
    // complete when it is compared; echo makes the tool's exit code the only text expected.
    auto reader = run_shell("cat " + shell_quoted(fifo) + " > " + shell_quoted(got) + " & " +
                            binary("tools/texrename") + " " + shell_quoted(in) + " " + shell_quoted(fifo) +
                            " a b c; echo $?; wait");
    EXPECT_EQ(reader.out, "0\n");
    EXPECT_EQ(testing_support::read_file(got), texrenew(in, {"a", "b", "c"}, false));
}

} // namespace
