// texlist --json names each file so that a script reading the document gets
// the file's own name back, as flcinfo --json does: a name that is no UTF-8
// as the bytes it is (the lone surrogates a file system's reader in Python
// turns back into them), a UTF-8 one as its characters.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "support/test_support.h"

namespace {

using testing_support::run_shell;
using testing_support::shell_quoted;

TEST(TexlistNames, TheJsonGivesEachNameBackAsItsBytes) {
    if (testing_support::exit_code(run_shell("python3 -c 1").status) != 0) GTEST_SKIP() << "python3 is not installed";
    const std::string dir = testing_support::temp_dir();
    const std::string texlist = shell_quoted(std::string(BUILD_DIR) + "/tools/texlist");
    for (const std::string name : {"caf\xc3\xa9.tex", "bad\xff\xfe.tex", "back\\slash\x1b.tex"}) {
        SCOPED_TRACE(name);
        testing_support::write_file(dir + "/" + name, std::vector<uint8_t>(40, 7));
        const auto r = run_shell("cd " + shell_quoted(dir) + " && " + texlist + " --json " + shell_quoted(name) +
                                 " 2>/dev/null | python3 -c 'import json,os,sys; "
                                 "sys.stdout.buffer.write(os.fsencode(json.load(sys.stdin)[0][\"file\"]))'");
        EXPECT_EQ(r.out, name);
    }
}

} // namespace

namespace {

// A FIFO is no texture file: told at once, not waited on for a writer.
TEST(TexlistInputs, AFifoIsRefusedWithoutWaitingForAWriter) {
    const std::string dir = testing_support::temp_dir();
    ASSERT_EQ(mkfifo((dir + "/pipe.tex").c_str(), 0600), 0);
    const auto r = run_shell("cd " + shell_quoted(dir) + " && timeout 10 " +
                             shell_quoted(std::string(BUILD_DIR) + "/tools/texlist") + " pipe.tex 2>&1; echo $?");
    EXPECT_EQ(r.out, "texlist: pipe.tex: not a regular file\n2\n");
}

} // namespace
