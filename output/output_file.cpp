#include "output/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "base/posix_write.h"

namespace output {

namespace {

// as many links in a row as the kernel follows
constexpr int most_links = 40;

TemporaryNote temporary_made = nullptr;
TemporaryNote temporary_gone = nullptr;

Kind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return Kind::regular;
    if (S_ISDIR(mode)) return Kind::directory;
    return Kind::other;
}

mode_t new_file_mode() {
    // The umask can be read only by setting it, so the second call puts it back. With a umask of
    // 022 the result is 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

void sync_folder(const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    fsync(dir);
    ::close(dir);
}

} // namespace

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Destination find_destination(const std::string& named) {
    Destination d;
    d.path = named;
    for (int links = 0;; ++links) {
        // lstat looks at the link itself; stat would follow it and hide where it leads.
        if (lstat(d.path.c_str(), &d.status) != 0) {
            d.status = {};
            if (errno == ENOENT) {
                // nothing there: made anew, unless a folder on the way is missing
                struct stat folder {};
                if (stat(folder_of(d.path).c_str(), &folder) != 0) d.error = errno;
                else if (!S_ISDIR(folder.st_mode)) d.error = ENOTDIR;
                // The kind is missing on the error paths too, so callers check error before kind.
                d.kind = Kind::missing;
                return d;
            }
            d.error = errno;
            return d;
        }
        if (!S_ISLNK(d.status.st_mode)) break;
        // Forty links are followed; a forty-first gives ELOOP, which also ends a circle of links.
        if (links == most_links) {
            d.error = ELOOP;
            return d;
        }
        // Some links, such as those under /proc, report size 0, hence PATH_MAX. The extra byte
        // shows truncation: for a size of 5 the buffer holds 6, and an answer of 6 means the link
        // has grown since lstat.
        std::vector<char> target(size_t(d.status.st_size > 0 ? d.status.st_size : PATH_MAX) + 1);
        const ssize_t n = readlink(d.path.c_str(), target.data(), target.size());
        if (n < 0 || size_t(n) >= target.size()) {
            d.error = n < 0 ? errno : ENAMETOOLONG;
            return d;
        }
        std::string next(target.data(), size_t(n));
        if (next.empty()) {
            d.error = ENOENT;
            return d;
        }
        // a relative link is read from the folder the link lies in
        if (next[0] != '/') {
            // "/a/link" leading to "b" becomes "/a/b"; with no slash in the path, the target
            // already counts from the current folder.
            const size_t slash = d.path.find_last_of('/');
            if (slash != std::string::npos) next = d.path.substr(0, slash + 1) + next;
        }
        d.path = std::move(next);
    }
    d.kind = kind_of(d.status.st_mode);
    return d;
}

void take_attributes(int fd, const Destination& d) {
    if (d.kind != Kind::regular) {
        // mkostemp makes the file with mode 0600, and fchmod ignores the umask, so the mode is
        // worked out by hand.
        fchmod(fd, new_file_mode());
        return;
    }
    // the owner first: changing it clears the set-user-ID and set-group-ID bits
    if (d.status.st_uid != geteuid() || d.status.st_gid != getegid()) {
        if (fchown(fd, d.status.st_uid, d.status.st_gid) != 0) {
            // one who may not give a file away may still keep its group;
            // else it takes the writer's
            const int group_kept = fchown(fd, uid_t(-1), d.status.st_gid);
            (void)group_kept;
        }
    }
    // The mask strips the file type bits: 0100644 becomes 0644.
    fchmod(fd, d.status.st_mode & 07777);
}

bool put_in_place(const std::string& aside, const Destination& d) {
    // rename cannot cross file systems, which is why the temporary lies in the destination's own
    // folder.
    if (::rename(aside.c_str(), d.path.c_str()) != 0) return false;
    sync_folder(folder_of(d.path));
    return true;
}

// The one write loop with SIGPIPE held off while it runs: a reader that
// has left a FIFO or a socket answers EPIPE instead of ending the program,
// and the signal the write raised is taken back (one pending before stays).
bool write_all(int fd, const void* bytes, size_t size) {
    sigset_t pipe_signal, before, pending;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    sigpending(&pending);
    const bool pending_before = sigismember(&pending, SIGPIPE);
    const bool ok = base::write_all(fd, bytes, size);
    const int err = errno;
    if (!ok && err == EPIPE && !pending_before) {
        const timespec now{0, 0};
        sigtimedwait(&pipe_signal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = err;
    return ok;
}

void watch_temporaries(TemporaryNote made, TemporaryNote gone) {
    // One pair is kept: a later call replaces it, and nullptr turns a note off.
    temporary_made = made;
    temporary_gone = gone;
}

void note_temporary_made(const std::string& path) {
    if (temporary_made) temporary_made(path);
}

void note_temporary_gone(const std::string& path) {
    if (temporary_gone) temporary_gone(path);
}

bool OutputFile::open(const std::string& named) {
    abandon();
    error_ = 0;
    destination_ = find_destination(named);
    if (destination_.error) return error_ = destination_.error, false;
    if (destination_.kind == Kind::directory) return error_ = EISDIR, false;
    if (destination_.kind == Kind::other) {
        // O_TRUNC means nothing to these; a FIFO waits here for its reader
        fd_ = ::open(destination_.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) return error_ = errno, false;
        straight_ = true;
        return true;
    }
    straight_ = false;
    const std::string folder = folder_of(destination_.path);
    const size_t slash = destination_.path.find_last_of('/');
    const std::string base = slash == std::string::npos ? destination_.path : destination_.path.substr(slash + 1);
    std::string path = folder + "/." + base + ".XXXXXX";
    // A signal between making the file and noting it (the note is also what
    // first sets the handlers that remove such files) would leave it: held
    // off until the file is known.
    sigset_t every, before;
    sigfillset(&every);
    pthread_sigmask(SIG_BLOCK, &every, &before);
    fd_ = mkostemp(path.data(), O_CLOEXEC);
    const int err = errno;
    if (fd_ >= 0) {
        aside_ = path;
        note_temporary_made(aside_);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd_ < 0) return error_ = err, false;
    return true;
}

bool OutputFile::write(const void* bytes, size_t size) {
    // An earlier error is kept, so a write after a failed open still reports the reason for that
    // failure.
    if (fd_ < 0) return error_ = error_ ? error_ : EBADF, false;
    if (write_all(fd_, bytes, size)) return true;
    error_ = errno;
    return false;
}

bool OutputFile::commit() {
    if (fd_ < 0) return error_ = error_ ? error_ : EBADF, false;
    if (!straight_) {
        // The data is synced before the rename, or a crash could leave the name on an incomplete
        // file. EINVAL means the file does not support syncing.
        if (fsync(fd_) != 0 && errno != EINVAL) return error_ = errno, false;
        take_attributes(fd_, destination_);
    }
    const int closed = ::close(fd_);
    // Cleared whatever close answered: Linux frees the descriptor even on an error, and a second
    // close could hit another file.
    fd_ = -1;
    if (closed != 0 && errno != EINTR) return error_ = errno, false;
    if (straight_) return true;
    if (!put_in_place(aside_, destination_)) {
        // Saved first, as close and unlink in abandon may change errno.
        error_ = errno;
        abandon();
        return false;
    }
    note_temporary_gone(aside_);
    aside_.clear();
    return true;
}

void OutputFile::abandon() {
    if (fd_ >= 0) ::close(fd_);
    // Resetting fd_ and aside_ makes a second call do nothing, as when the destructor follows
    // commit.
    fd_ = -1;
    if (aside_.empty()) return;
    ::unlink(aside_.c_str());
    note_temporary_gone(aside_);
    aside_.clear();
}

bool write_whole_file(const std::string& named, const void* bytes, size_t size) {
    OutputFile file;
    // The chain stops at the first failure, so an output with a failed write is never committed.
    if (!file.open(named) || !file.write(bytes, size) || !file.commit()) {
        errno = file.error();
        return false;
    }
    return true;
}

} // namespace output
