// Cinerun's and texrenew's --help and --version where standard output cannot
// take them (a reader that has left, a full disk): said on standard error,
// exit code 1, as the companion tools answer, never a silent success or a
// death by SIGPIPE.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using testing_support::run_shell;
using testing_support::shell_quoted;

TEST(ProgramAnswers, AnAnswerThatCannotBeWrittenIsAWriteError) {
    const std::string dir = testing_support::temp_dir();
    for (const char* program : {"Cinerun", "texrenew"})
        for (const char* asked : {"--help", "--version"})
            for (const char* out : {"| true", ">/dev/full"}) {
                SCOPED_TRACE(std::string(program) + " " + asked + " " + out);
                const std::string binary = shell_quoted(std::string(BUILD_DIR) + "/" + program);
                // `true` has ended long before the program writes
                const std::string command = "cd " + shell_quoted(dir) + " && { ( sleep 0.3; " + binary + " " + asked +
                                            " 2>err </dev/null; echo $? >status ) " + out + "; } && cat err status";
                const auto r = run_shell(command);
                EXPECT_NE(r.out.find(std::string(program) + ": cannot write: "), std::string::npos) << r.out;
                EXPECT_EQ(r.out.substr(r.out.find_last_of('\n', r.out.size() - 2) + 1), "1\n") << r.out;
            }
}

} // namespace
