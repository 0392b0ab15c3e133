// texrename's input is read twice and so must be a regular file: a FIFO is
// refused at once, not waited on for a writer; a names file may still be one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "support/test_support.h"

namespace {

using testing_support::run_shell;
using testing_support::shell_quoted;

TEST(TexrenameInputs, AFifoAsInputIsRefusedWithoutWaitingForAWriter) {
    const std::string dir = testing_support::temp_dir();
    ASSERT_EQ(mkfifo((dir + "/pipe.tex").c_str(), 0600), 0);
    const auto r = run_shell("cd " + shell_quoted(dir) + " && timeout 10 " +
                             shell_quoted(std::string(BUILD_DIR) + "/tools/texrename") + " pipe.tex out.tex a 2>&1; echo $?");
    EXPECT_EQ(r.out, "texrename: pipe.tex is not a regular file\n10\n");
}

} // namespace
