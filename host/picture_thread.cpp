#include "host/picture_thread.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>

#include "pc/attach.h"
#include "base/posix_write.h"
#include "host/escape_sequences.h"

namespace host {

namespace {

// plain atomics: end_picture_writes() runs in a signal handler
std::atomic<bool> writes_ending{false};
std::atomic<bool> writing{false};
// a picture's bytes are partly out: the terminal is inside its command
std::atomic<bool> unfinished{false};

// In pieces, so that a way out finds the terminal between two of them;
// then until the terminal has read it all.
void write_to_terminal(const std::string& out) {
    constexpr size_t piece = 16384;
    for (size_t done = 0; done < out.size() && !writes_ending; done += piece) {
        writing = true;
        if (writes_ending) {
            writing = false;
            break;
        }
        unfinished = true;
        base::write_all(1, out.data() + done, std::min(piece, out.size() - done));
        if (done + piece >= out.size()) unfinished = false;
        writing = false;
    }
    tcdrain(1);
}

// A kitty image handed out of the pty is read by the terminal when it comes
// to its command, which may be well after the pty is drained: until then the
// writer stays busy, so the player goes at the terminal's pace as it does
// when the pixels fill the pty.  Bounded, for a terminal that stopped
// reading; the writer removes what it did not take.
void wait_until_taken(const PictureWriter& writer, const std::atomic<bool>& quitting) {
    long pause_us = 200;
    for (long waited_us = 0; waited_us < 1'000'000 && !writes_ending && !quitting && !writer.last_image_taken();
         waited_us += pause_us, pause_us = std::min(pause_us * 2, 4000L)) {
        timespec pause{0, pause_us * 1000};
        nanosleep(&pause, nullptr);
    }
}

} // namespace

void end_picture_writes() {
    writes_ending = true;
    for (int i = 0; i < 100 && writing; ++i) {
        timespec ms{0, 1'000'000};
        nanosleep(&ms, nullptr);
    }
}

void allow_picture_writes() { writes_ending = false; }

bool picture_write_unfinished() { return unfinished || writing; }

PictureThread::PictureThread(const PictureForm& form) : writer_(form) {
    thread_ = std::thread([this] { run(); });
}

PictureThread::~PictureThread() {
    quitting_ = true;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool PictureThread::busy() {
    std::lock_guard lock(mutex_);
    return busy_;
}

void PictureThread::wait_until_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !busy_; });
}

bool PictureThread::wait_until_idle_for(int ms) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !busy_; });
}

void PictureThread::hand(PictureJob& job) {
    {
        std::lock_guard lock(mutex_);
        std::swap(job, pending_);
        has_job_ = true;
        busy_ = true;
    }
    wake_.notify_all();
}

// One job at a time, made and written while the machine goes on.
void PictureThread::run() {
    std::string out;
    for (;;) {
        PictureJob job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || has_job_; });
            if (!has_job_) return;
            std::swap(job, pending_);
            has_job_ = false;
        }
        out.clear();
        if (job.clear_first) {
            out += escape::clear_screen;
            writer_.forget();
        }
        writer_.draw({job.pixels.data(), job.dac, job.width, job.height}, job.place, out);
        out += job.status;
        if (!out.empty()) {
            write_to_terminal(out);
            wait_until_taken(writer_, quitting_);
        }
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

} // namespace host
