// Small pieces of POSIX that the machine and the back ends share: writing
// everything to a descriptor (base/posix_write.h), setting a signal's
// handler, and taking a terminal raw and giving it back.  Writing and the
// terminal are safe in a signal handler (no allocation, no locks), since the
// fatal-signal and stop handlers use them.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <string_view>

#include "base/posix_write.h"

namespace pc {

// The project's one write loop, under the name the back ends know.
using base::write_all;

// `handler` for `sig`, nothing masked while it runs, with `flags`
// (SA_RESTART, SA_RESETHAND); the action it replaces into *old when asked.
inline bool set_signal_handler(int sig, void (*handler)(int), int flags, struct sigaction* old = nullptr) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    return sigaction(sig, &sa, old) == 0;
}

// A terminal's settings as found, and the raw ones the program reads keys in
// (no line editing, no echo, reads that return at once).  take() saves and
// sets; restore() and retake() only call tcsetattr, so that a handler of
// SIGTSTP, SIGCONT or a fatal signal may call them.
class RawTerminal {
  public:
    bool take(int fd) {
        termios t{};
        if (tcgetattr(fd, &t) != 0) return false;
        if (!saved_) {
            saved_termios_ = t;
            saved_ = 1;
        }
        t.c_lflag &= ~tcflag_t(ICANON | ECHO);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
        raw_termios_ = t;
        fd_ = fd;
        raw_ = 1;
        return true;
    }
    // Back to the settings found; retake() can still take it raw again.
    void restore() const {
        if (saved_ && fd_ >= 0) tcsetattr(fd_, TCSANOW, &saved_termios_);
    }
    void retake() const {
        if (raw_ && fd_ >= 0) tcsetattr(fd_, TCSANOW, &raw_termios_);
    }
    // Restores and forgets: later calls do nothing.
    void release() {
        restore();
        raw_ = 0;
        saved_ = 0;
    }
    bool raw() const { return raw_ != 0; }

  private:
    termios saved_termios_{};
    termios raw_termios_{};
    volatile sig_atomic_t saved_ = 0;
    volatile sig_atomic_t raw_ = 0;
    int fd_ = -1;
};

} // namespace pc
