// The terminal picture's writer thread.  The machine's thread only hands it
// a copy of the screen and the DAC; the writer makes the terminal's bytes
// and writes them, waiting until the terminal has taken them.  While it is
// busy nothing new is handed over: a slow terminal (a slow SSH link, a large
// sixel picture) loses pictures, the player never waits for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/picture_writer.h"

namespace host {

// A picture for the writer: the screen's pixels and the DAC as the machine
// had them, and where to draw them.
struct PictureJob {
    std::vector<uint8_t> pixels; // width x height DAC indices
    uint8_t dac[256][3] = {};
    int width = 0, height = 0;
    PicturePlace place;
    bool clear_first = false;
    std::string status; // written after the picture: the status line that names it
};

// Started with the back end, joined when it goes.  Writes to standard output.
class PictureThread {
  public:
    explicit PictureThread(const PictureForm& form);
    ~PictureThread();
    PictureThread(const PictureThread&) = delete;
    PictureThread& operator=(const PictureThread&) = delete;

    bool image_kind() const { return writer_.image_kind(); }
    bool usable() const { return writer_.usable(); }
    const std::string& why_not() const { return writer_.why_not(); }
    // The last picture is still being made or written.
    bool busy();
    void wait_until_idle();
    // false when it is still busy after `ms`
    bool wait_until_idle_for(int ms);
    // Takes the job (leaving `job` with the one before, to reuse its memory);
    // only when not busy.
    void hand(PictureJob& job);

  private:
    void run();

    PictureWriter writer_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    PictureJob pending_;
    bool has_job_ = false;
    bool busy_ = false;
    bool quit_ = false;
    std::atomic<bool> quitting_{false}; // quit_, for a wait outside the lock
    std::thread thread_; // last: it starts once the rest is made
};

// The ways out of the terminal picture end its writing, from a signal
// handler as well: the writer stops between two pieces, and this returns
// once the piece being written is out (or after a bounded wait), so that the
// bytes that give the terminal back do not land inside a picture.
void end_picture_writes();
// Before a new back end's writer starts.
void allow_picture_writes();
// A picture's bytes were cut off (or are being written): the terminal may
// be inside a string command, which the way out must end.  Signal-safe.
bool picture_write_unfinished();

} // namespace host
