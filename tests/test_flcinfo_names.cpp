// flcinfo --json names each file so that a script reading the document gets
// the file's own name back: a UTF-8 name as its characters, and a name that
// is no UTF-8 as the bytes it is (the escapes a file system's reader in
// Python turns back into them), in a document of printable ASCII.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using testing_support::run_shell;
using testing_support::shell_quoted;

TEST(FlcinfoNames, TheJsonGivesEachNameBackAsItsBytes) {
    if (testing_support::exit_code(run_shell("python3 -c 1").status) != 0) GTEST_SKIP() << "python3 is not installed";
    const std::string dir = testing_support::temp_dir();
    const std::string flcinfo = shell_quoted(std::string(BUILD_DIR) + "/tools/flcinfo");
    // a picture file's bytes do not matter here: every entry names its file
    for (const std::string name : {"caf\xc3\xa9.flc", "bad\xff\xfeutf8.flc", "\xf0\x9f\x8e\x9e.fli", "tab\tand\x7f.flc"}) {
        SCOPED_TRACE(name);
        testing_support::write_file(dir + "/" + name, std::vector<uint8_t>(200, 7));
        const auto r = run_shell("cd " + shell_quoted(dir) + " && " + flcinfo + " --json " + shell_quoted(name) +
                                 " 2>/dev/null");
        for (const char c : r.out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "printable ASCII: " << r.out;
        const auto back = run_shell("printf '%s' " + shell_quoted(r.out) +
                                    " | python3 -c 'import json,os,sys; "
                                    "sys.stdout.buffer.write(os.fsencode(json.load(sys.stdin)[0][\"file\"]))'");
        EXPECT_EQ(back.out, name) << r.out;
    }
}

} // namespace
