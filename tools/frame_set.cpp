#include "tools/frame_set.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "pc/attach.h"
#include "tools/tool_report.h"

namespace frame_set {

namespace {

std::string out_dir;
// What the removal on a signal reads: plain storage set up beforehand.
char stage_path[4096];
int stage_fd = -1;
std::atomic<bool> staging{false};

// The layout the getdents64 call fills in.
struct DirectoryEntry {
    uint64_t inode;
    int64_t next;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Safe in a signal handler (raw system calls on a folder opened
// beforehand): everything in the hidden folder, then the folder.  The
// folder is read until nothing is left in it, so that a file the program
// was making as the signal came goes too.
void remove_stage() {
    if (!staging.exchange(false)) return;
    alignas(8) char entries[8192];
    for (int round = 0; round < 1000; ++round) {
        lseek(stage_fd, 0, SEEK_SET);
        const long n = syscall(SYS_getdents64, stage_fd, entries, sizeof entries);
        if (n <= 0) break;
        bool removed = false;
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const DirectoryEntry*>(entries + at);
            const bool dots = e->name[0] == '.' && (e->name[1] == 0 || (e->name[1] == '.' && e->name[2] == 0));
            if (!dots && unlinkat(stage_fd, e->name, 0) == 0) removed = true;
            at += e->length;
        }
        if (!removed) break;
    }
    rmdir(stage_path);
}

// The pictures and the table of an earlier run; nothing else.
bool remove_earlier_run() {
    std::error_code ec;
    std::vector<std::filesystem::path> old;
    for (const auto& entry : std::filesystem::directory_iterator(out_dir, ec)) {
        const std::string name = entry.path().filename().string();
        if ((numbered_picture(name) || name == "timing.tsv") && !entry.is_directory(ec)) old.push_back(entry.path());
    }
    if (ec) return false;
    // the table first: a set without it is not a finished one
    std::stable_partition(old.begin(), old.end(), [](const auto& p) { return p.filename() == "timing.tsv"; });
    for (const auto& path : old)
        if (!std::filesystem::remove(path, ec)) return false;
    return true;
}

// The hidden folders a run killed outright left in OUTDIR (their names hold
// the process number): each of this user's whose process is gone loses its
// pictures and table and goes; one that holds anything else is left whole.
void remove_killed_runs() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(out_dir, ec)) {
        const std::string name = entry.path().filename().string();
        const std::string_view prefix = ".flcframes-";
        if (name.rfind(prefix, 0) != 0) continue;
        const size_t dash = name.find('-', prefix.size());
        if (dash == std::string::npos || dash == prefix.size() || dash > prefix.size() + 10) continue;
        long long pid = 0;
        bool digits = true;
        for (size_t i = prefix.size(); i < dash; ++i) {
            digits = digits && std::isdigit(static_cast<unsigned char>(name[i]));
            pid = pid * 10 + (name[i] - '0');
        }
        struct stat st {};
        if (!digits || pid <= 0 || pid > INT32_MAX || pid_t(pid) == getpid()) continue;
        if (lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
        if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        std::vector<std::filesystem::path> files;
        bool only_a_set = true;
        for (const auto& inside : std::filesystem::directory_iterator(entry.path(), ec)) {
            const std::string file = inside.path().filename().string();
            only_a_set = only_a_set && (numbered_picture(file) || file == "timing.tsv") && inside.is_regular_file(ec);
            files.push_back(inside.path());
        }
        if (ec || !only_a_set) continue;
        for (const auto& file : files) std::filesystem::remove(file, ec);
        rmdir(entry.path().c_str());
    }
}

// The signals that end the program and that its cleanup catches, held back
// while the set moves in, so that OUTDIR holds the old set or the new one.
struct HeldSignals {
    HeldSignals() {
        sigset_t held;
        sigemptyset(&held);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, sig);
        sigprocmask(SIG_BLOCK, &held, &before);
    }
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    sigset_t before;
};

} // namespace

bool numbered_picture(const std::string& name) {
    if (name.size() < 8 || name.compare(name.size() - 4, 4, ".png") != 0) return false;
    for (size_t i = 0; i + 4 < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

bool open(const std::string& folder) {
    out_dir = folder;
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    if (!std::filesystem::is_directory(out_dir, ec)) {
        std::fprintf(stderr, "flcframes: cannot make the folder %s: %s\n", shown(out_dir).c_str(),
                     ec ? ec.message().c_str() : "a file of that name is there");
        return false;
    }
    remove_killed_runs();
    const std::string pattern = out_dir + "/.flcframes-" + std::to_string(getpid()) + "-XXXXXX";
    if (pattern.size() >= sizeof stage_path) {
        std::fprintf(stderr, "flcframes: cannot write into %s: %s\n", shown(out_dir).c_str(), std::strerror(ENAMETOOLONG));
        return false;
    }
    std::memcpy(stage_path, pattern.c_str(), pattern.size() + 1);
    if (!mkdtemp(stage_path) || (stage_fd = ::open(stage_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
        std::fprintf(stderr, "flcframes: cannot write into %s: %s\n", shown(out_dir).c_str(), std::strerror(errno));
        rmdir(stage_path);
        return false;
    }
    staging = true;
    pc::add_exit_restore(remove_stage);
    return true;
}

std::string staged(const std::string& name) { return std::string(stage_path) + "/" + name; }

bool move_in(int pictures) {
    HeldSignals held;
    if (!remove_earlier_run()) {
        std::fprintf(stderr, "flcframes: cannot remove the pictures of an earlier run from %s; the new ones are not "
                             "moved in\n", shown(out_dir).c_str());
        abandon();
        return false;
    }
    char name[32];
    for (int n = 1; n <= pictures + 1; ++n) {
        if (n <= pictures) std::snprintf(name, sizeof name, "%04d.png", n);
        else std::memcpy(name, "timing.tsv", 11);
        const std::string to = out_dir + "/" + name;
        if (std::rename(staged(name).c_str(), to.c_str()) != 0) {
            const int moved = n - 1;
            const std::string there = moved == 0   ? "no picture"
                                      : moved == 1 ? "the first picture"
                                                   : "the first " + std::to_string(moved) + " pictures";
            std::fprintf(stderr, "flcframes: cannot move %s into place: %s; %s holds %s and no timing.tsv\n",
                         shown(to).c_str(), std::strerror(errno), shown(out_dir).c_str(), there.c_str());
            abandon();
            return false;
        }
    }
    staging = false;
    ::close(stage_fd);
    stage_fd = -1;
    rmdir(stage_path);
    return true;
}

void abandon() {
    remove_stage();
    if (stage_fd >= 0) ::close(stage_fd);
    stage_fd = -1;
}

} // namespace frame_set
