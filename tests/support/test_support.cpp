/*
 * Gives the tests temporary files, corpus listings, captured shell runs and a tmux server driven
 * through its command line. The temporary files hang under one folder for the process, made when
 * first asked for and removed when its static owner is destroyed. Commands all pass through
 * run_shell: run_tool adds quoting and a file for standard error, and TmuxServer adds its socket
 * and prefix. Waiting is done by bounded polling in wait_until.
 */
#include "support/test_support.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace testing_support {

namespace {
// mkdtemp fills in the XXXXXX in place and creates the folder. When it fails, path stays empty and
// the destructor removes nothing.
struct TempRoot {
    fs::path path;
    TempRoot() {
        std::string tmpl = (fs::temp_directory_path() / "cinerun-tests-XXXXXX").string();
        if (char* p = mkdtemp(tmpl.data())) path = p;
    }
    ~TempRoot() {
        // The error_code overload reports a failed removal without throwing, as an exception
        // leaving a destructor would end the process.
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};
TempRoot& root() {
    // Made on the first call, so a process that wants no files makes no folder. A forked child
    // that leaves through _exit does not run the destructor.
    static TempRoot r;
    return r;
}
} // namespace

std::string temp_dir() {
    static int counter = 0;
    std::string name = "t";
    name += std::to_string(++counter);
    fs::path p = root().path / name;
    fs::create_directories(p);
    return p.string();
}

std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::path p = name;
    // A relative name gets a new folder on each call, so writing "a.flc" twice gives two files; an
    // absolute name is written where it says.
    if (p.is_relative()) p = fs::path(temp_dir()) / p;
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p.string();
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take the bytes as they are, white space included. A file that cannot
    // be opened gives an empty vector, just as an empty file does.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string corpus_dir() {
    const char* chosen = std::getenv("CORPUS_DIR");
    // A variable set to nothing counts as unset. One that names no folder gives "", without
    // falling back to the configured path.
    fs::path p = chosen && *chosen ? fs::path(chosen) : fs::path(CORPUS_DIR);
    std::error_code ec;
    if (fs::is_directory(p, ec)) return fs::weakly_canonical(p, ec).string();
    return "";
}

std::vector<std::string> corpus_files(const std::string& folder) {
    std::vector<std::string> files;
    std::string base = corpus_dir();
    if (base.empty()) return files;
    std::error_code ec;
    // With ec, a missing folder gives an end iterator and the loop does not run.
    for (auto& e : fs::directory_iterator(fs::path(base) / folder, ec)) {
        if (!e.is_regular_file()) continue;
        auto ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".md") continue;
        files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

ShellRun run_shell(const std::string& command) {
    ShellRun run;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return run;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.out.append(buf, n);
    // The output is read to its end first: waiting earlier could block for good on a child stuck
    // writing to a full pipe.
    run.status = pclose(p);
    return run;
}

ToolRun run_tool(const std::string& program, const std::vector<std::string>& args, const std::string& before) {
    const std::string err_file = temp_dir() + "/stderr.txt";
    // `before` goes in unquoted so that the shell interprets it; the program and its arguments are
    // each quoted.
    std::string command = before + shell_quoted(program);
    for (const std::string& a : args) {
        // two appends: GCC 12's restrict check misreads " " + string
        command += ' ';
        command += shell_quoted(a);
    }
    command += " 2>" + shell_quoted(err_file) + " </dev/null";
    const ShellRun shell = run_shell(command);
    return {exit_code(shell.status), shell.out, read_text(err_file)};
}

std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    // A quote cannot be escaped inside single quotes, so each one closes them, adds \' and opens
    // them again: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int exit_code(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds step, int tries) {
    // The first question comes before any sleep, and with no tries `done` is not asked at all.
    for (int i = 0; i < tries; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(step);
    }
    return false;
}

std::string wait_for_first_line(const std::string& path, std::chrono::milliseconds step) {
    std::string s;
    wait_until([&] { return !(s = read_text(path)).empty(); }, step);
    return s.substr(0, s.find('\n'));
}

bool TmuxServer::installed() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

std::string TmuxServer::run(const std::string& args) {
    return run_shell(prefix_ + "tmux -L " + socket + " -f /dev/null " + args + " 2>/dev/null").out;
}

void TmuxServer::start(int columns, int rows, const std::string& script) {
    // a test that starts again in the same server gets a new pane, not the
    // one the last run still holds (its shell waits on after the program)
    if (started_) run("kill-session -t " + session_);
    // Quoted twice because two shells read it: the outer quotes reach tmux as one argument, the
    // inner ones keep the script's path whole in the pane's shell.
    run("new-session -d -s " + session_ + " -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
        shell_quoted("sh " + shell_quoted(script)));
    started_ = true;
}

// kill-server returns before the server has gone: a server started at once
// on the same socket may reach the old one while it ends, and its session is
// lost with it.  Waits (long, for a loaded machine) until that one is gone.
void TmuxServer::stop() {
    if (!started_) return;
    // Cleared first, so the destructor after an explicit stop does nothing.
    started_ = false;
    // The pid is asked for while the server can still answer. An empty answer becomes 0 below, and
    // nothing is waited for.
    const std::string shown = pane("#{pid}");
    run("kill-server");
    const long pid = std::strtol(shown.c_str(), nullptr, 10);
    if (pid <= 0) return;
    // At most 1500 sleeps of 20 ms, about 30 seconds.
    wait_until(
        [&] {
            // Signal 0 sends nothing and only tests whether the process exists.
            if (kill(pid_t(pid), 0) != 0) return true;
            // gone but for its parent's wait
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            // The name in brackets may itself hold spaces or brackets, so the state is looked for
            // after the last one: "123 (tmux: server) Z 1" matches ") Z", a zombie.
            const size_t close = line.rfind(')');
            return close == std::string::npos || line.compare(close, 3, ") Z") == 0;
        },
        std::chrono::milliseconds(20), 1500);
}

std::string TmuxServer::pane(const std::string& format) {
    std::string s = run("display -p -t " + session_ + " " + shell_quoted(format));
    return s.substr(0, s.find('\n'));
}

void set_bios_mode(uint8_t mode) {
    pc::Regs r;
    r.set_ah(0x00);
    r.set_al(mode);
    pc::int86(0x10, r);
}

} // namespace testing_support
