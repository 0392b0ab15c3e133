// The ways out of the program that must undo something: the exit restores
// (the terminal given back), run at a normal end and on a fatal signal, and
// the files DOS made under a made-up name, removed when a signal ends the
// program.  Everything a handler reads is plain storage set up beforehand.
#include "pc/exit_cleanup.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/attach.h"
#include "pc/posix_io.h"

namespace pc {

namespace {

constexpr int max_restores = 8;
std::atomic<void (*)()> restores[max_restores];
std::atomic<int> restore_count{0};

void run_restores() {
    int n = restore_count.load();
    for (int i = n - 1; i >= 0; --i) {
        auto fn = restores[i].load();
        if (fn) fn();
    }
}

// The files to remove when a signal ends the program: plain storage that a
// signal handler can read (a slot is in use while its state is 2).
constexpr int max_abnormal_exit_files = 16;
constexpr size_t abnormal_exit_name_bytes = 4096;
char abnormal_exit_names[max_abnormal_exit_files][abnormal_exit_name_bytes];
std::atomic<int> abnormal_exit_state[max_abnormal_exit_files];

void remove_abnormal_exit_files() {
    for (int i = 0; i < max_abnormal_exit_files; ++i)
        if (abnormal_exit_state[i].load() == 2) {
            ::unlink(abnormal_exit_names[i]);
            abnormal_exit_state[i].store(0);
        }
}

void on_fatal_signal(int sig) {
    remove_abnormal_exit_files();
    run_restores();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void install_signal_handlers() {
    static bool done = false;
    if (done) return;
    done = true;
    // every signal whose default action ends the program.  One the process
    // was started with ignored (nohup, a shell's background job) stays
    // ignored, and the timer and user signals stay with whoever already
    // handles them (a test harness's own timeouts).
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGPIPE, SIGALRM,
                    SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF}) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) != 0) continue;
        const bool siginfo = now.sa_flags & SA_SIGINFO;
        if (!siginfo && now.sa_handler == SIG_IGN) continue;
        const bool timer_or_user = sig == SIGALRM || sig == SIGVTALRM || sig == SIGPROF || sig == SIGUSR1 || sig == SIGUSR2;
        if (timer_or_user && (siginfo || now.sa_handler != SIG_DFL)) continue;
        set_signal_handler(sig, on_fatal_signal, SA_RESETHAND);
    }
    std::atexit(run_restores);
}

} // namespace

void remove_on_abnormal_exit(const std::string& host_name) {
    if (host_name.size() >= abnormal_exit_name_bytes) return;
    install_signal_handlers();
    for (int i = 0; i < max_abnormal_exit_files; ++i) {
        int free_slot = 0;
        if (!abnormal_exit_state[i].compare_exchange_strong(free_slot, 1)) continue;
        std::memcpy(abnormal_exit_names[i], host_name.c_str(), host_name.size() + 1);
        abnormal_exit_state[i].store(2);
        return;
    }
}

void keep_on_abnormal_exit(const std::string& host_name) {
    for (int i = 0; i < max_abnormal_exit_files; ++i) {
        int in_use = 2;
        if (abnormal_exit_state[i].load() == 2 && host_name == abnormal_exit_names[i])
            abnormal_exit_state[i].compare_exchange_strong(in_use, 0);
    }
}

void add_exit_restore(void (*restore)()) {
    int n = restore_count.load();
    for (int i = 0; i < n; ++i)
        if (restores[i].load() == restore) return;
    if (n >= max_restores) return;
    restores[n].store(restore);
    restore_count.store(n + 1);
    install_signal_handlers();
}

} // namespace pc
