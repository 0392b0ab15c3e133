// Shared helpers of the tests: temporary files, the shared corpus, shell
// commands and the BIOS video mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder for one test, removed when the process ends.
std::string temp_dir();
std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::string& path);

// The corpus folder: $CORPUS_DIR when set, else the one chosen when the
// project was configured (../shared/corpus beside the repository); "" when
// it is not there.
std::string corpus_dir();
// The files of a corpus folder ("flic", "fuzzed"), sorted; empty when absent.
std::vector<std::string> corpus_files(const std::string& folder);

// A shell command run to its end: its standard output and its status as
// pclose gives it (-1 when it could not be started).
struct ShellRun {
    int status = -1;
    std::string out;
};
ShellRun run_shell(const std::string& command);

// Sets a BIOS video mode (INT 10h, AH = 00h) on the installed PC.
void set_bios_mode(uint8_t mode);

} // namespace testing_support
