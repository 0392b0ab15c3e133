// Shared helpers of the tests: temporary files, the shared corpus, shell
// commands, a private terminal server, a PC with scripted keys and the BIOS
// video mode.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "inspect/pc_inspect.h"

namespace testing_support {

// A fresh folder for one test, removed when the process ends.
std::string temp_dir();
std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::string& path);
// A file's bytes as text; "" when it is not there.
std::string read_text(const std::string& path);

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
// A program run as a user runs it, with nothing on standard input: its exit
// code, and its standard output and standard error apart.  `before` goes in
// front of the command (an environment setting, a ulimit).
struct ToolRun {
    int code = -1;
    std::string out, err;
};
ToolRun run_tool(const std::string& program, const std::vector<std::string>& args, const std::string& before = "");
// `s` as one word of a shell command, whatever it holds.
std::string shell_quoted(const std::string& s);
// The exit code within a status as pclose or system give it; -1 for a
// command that did not exit (or was never started).
int exit_code(int status);

// Asks `done` until it holds, `tries` times `step` apart at the most, so
// that a stuck program fails a test instead of hanging it.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds step, int tries = 400);
// The first line of the file `path` once it has any text, polled as
// wait_until does; "" when it never gets any.
std::string wait_for_first_line(const std::string& path, std::chrono::milliseconds step);

// A tmux server of one test's own (its socket named by `socket`, set before
// start) with one session, `session`, running a shell script in a pane of
// the size given: a real terminal that the test types at and reads back.
// `prefix` goes before every tmux command (the environment the server
// starts with).  The server is ended by stop or when this goes.
class TmuxServer {
  public:
    explicit TmuxServer(std::string session, std::string prefix = "")
        : session_(std::move(session)), prefix_(std::move(prefix)) {}
    ~TmuxServer() { stop(); }
    TmuxServer(const TmuxServer&) = delete;
    TmuxServer& operator=(const TmuxServer&) = delete;

    static bool installed();

    std::string socket;
    // A tmux command's standard output (its errors are dropped).
    std::string run(const std::string& args);
    void start(int columns, int rows, const std::string& script);
    void stop();
    // The pane's `format` (a display -p format), its first line.
    std::string pane(const std::string& format);
    const std::string& session() const { return session_; }

  private:
    std::string session_, prefix_;
    bool started_ = false;
};

// A PC for one test: a driven clock, standard output captured, `keys` typed.
// Header-only, so that the fuzz targets that share the tests' fixtures need
// no test library.
inline pc::TestConfig scripted_pc(const std::string& keys = "") {
    pc::TestConfig c;
    c.driven_clock = true;
    c.capture_stdout = true;
    c.keys_scripted = true;
    c.scripted_keys = keys;
    return c;
}

// Sets a BIOS video mode (INT 10h, AH = 00h) on the installed PC.
void set_bios_mode(uint8_t mode);

} // namespace testing_support
