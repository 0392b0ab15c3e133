// What a flcframes killed outright (SIGKILL, a power cut) left in OUTDIR, its
// hidden folder of a set half written, is removed by the next run into that
// folder: only such folders of this user whose process is gone, and only
// the pictures and table they hold.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "tools/sample_animation.h"

namespace {

namespace fs = std::filesystem;

pid_t a_process_that_is_gone() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(FlcframesLeftovers, TheNextRunRemovesWhatAKilledOneLeft) {
    const std::string dir = testing_support::temp_dir() + "/leftovers";
    fs::create_directories(dir + "/out");
    testing_support::write_file(dir + "/a.flc", make_sample_animation(32, 20, 4));
    const std::string gone = dir + "/out/.flcframes-" + std::to_string(a_process_that_is_gone()) + "-Ab3dEf";
    const std::string running = dir + "/out/.flcframes-" + std::to_string(getpid()) + "-Xy9zW1";
    const std::string other = dir + "/out/.flcframes-" + std::to_string(a_process_that_is_gone()) + "-Qq1qQq";
    for (const std::string& d : {gone, running, other}) {
        fs::create_directories(d);
        testing_support::write_file(d + "/0001.png", {1, 2, 3});
        testing_support::write_file(d + "/timing.tsv", {'x'});
    }
    testing_support::write_file(other + "/notes.txt", {'n'}); // not a set's file: the folder stays whole
    const auto r = testing_support::run_shell("cd " + testing_support::shell_quoted(dir) + " && '" BUILD_DIR
                                              "/tools/flcframes' a.flc out >/dev/null 2>&1; echo $?");
    EXPECT_EQ(r.out, "0\n");
    EXPECT_FALSE(fs::exists(gone)) << "a killed run's half set";
    EXPECT_TRUE(fs::exists(running + "/0001.png")) << "a run that is still going";
    EXPECT_TRUE(fs::exists(other + "/notes.txt"));
    EXPECT_TRUE(fs::exists(other + "/0001.png")) << "a folder that holds more than a set is left whole";
    EXPECT_TRUE(fs::exists(dir + "/out/0005.png") && fs::exists(dir + "/out/timing.tsv"));
    size_t hidden = 0;
    for (const auto& e : fs::directory_iterator(dir + "/out"))
        hidden += e.path().filename().string().rfind(".flcframes-", 0) == 0;
    EXPECT_EQ(hidden, 2u) << "the run's own folder went when its set moved in";
}

} // namespace
