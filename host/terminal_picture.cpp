// The terminal picture back end: the graphics screen in the terminal.
//
// The machine's thread only notices that the picture or the DAC changed and
// hands a copy to the writer thread (host/picture_thread), which draws it
// with libchafa (host/picture_form).
//
// While a graphics mode is set the terminal shows its alternate screen with
// the cursor hidden; what the program prints meanwhile is kept and written
// once the normal screen is back.  Every way out gives the terminal back
// (the machine's exit restores: the end, an error, the fatal signals).
#include "host/terminal_picture.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host/picture_status.h"
#include "host/picture_thread.h"
#include "pc/posix_io.h"

namespace host {

namespace {

using namespace pc;

// The ways out run in a signal handler as well: what they need lives here,
// in plain form, for whichever back end showed the terminal last.
std::atomic<bool> restore_armed{false};
std::atomic<bool> alternate_screen_on{false};
std::atomic<bool> kitty_images{false};
std::atomic<bool> window_resized{false};
// standard input, raw while the back end reads its keys
RawTerminal keys_terminal;
// what the program printed while the graphics screen was up
std::mutex held_mutex;
std::string held_output;

// Ends an image the writer may have been cut off in (ST), clears what
// images a kitty terminal holds, then the normal screen and cursor back.
constexpr std::string_view end_image = "\x1b\\";
constexpr std::string_view kitty_delete_all = "\x1b_Ga=d\x1b\\";
constexpr std::string_view leave_alternate = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr std::string_view enter_alternate = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";

void leave_graphics_screen() {
    if (!alternate_screen_on.exchange(false)) return;
    write_all(1, end_image);
    if (kitty_images) write_all(1, kitty_delete_all);
    write_all(1, leave_alternate);
}

// Also from a signal handler: no allocation, bounded waits.
void restore_terminal() {
    if (!restore_armed.exchange(false)) return;
    // let a write the writer is in finish, so its bytes do not follow ours
    end_picture_writes();
    leave_graphics_screen();
    keys_terminal.release();
    // what was held is written once, whichever way out comes first
    if (held_mutex.try_lock()) {
        write_all(1, held_output);
        held_output.clear();
        held_mutex.unlock();
    }
}

void on_window_change(int) { window_resized = true; }

// Ctrl-Z: the shell gets its terminal back as it was while the player is
// stopped, and the picture comes back when it goes on.  SIGSTOP rather than
// the default action, which does nothing in a process group no shell watches.
void on_terminal_stop(int) {
    const int saved_errno = errno;
    const bool alternate = alternate_screen_on;
    if (alternate) {
        write_all(1, end_image);
        write_all(1, leave_alternate);
    }
    keys_terminal.restore();
    raise(SIGSTOP);
    keys_terminal.retake();
    if (alternate) write_all(1, enter_alternate);
    window_resized = true; // drawn anew, as after a resize
    errno = saved_errno;
}

// Space and `.` are the user's, never the program's: they go to the clock.
void clock_pause_toggle() { pc::pause_clock(!pc::clock_paused()); }
void clock_step() { pc::step_clock(); }
// Esc is the program's, and its wait ends at once.
void clock_end_waits() { pc::end_waits_now(); }

class TerminalPictureBackend final : public Backend {
  public:
    void start() override {
        if (!isatty(1)) return;
        const PictureForm form = picture_form_from_environment();
        kitty_images = form.kind == PictureKind::kitty;
        active_ = true;
        allow_picture_writes();
        restore_armed = true;
        add_exit_restore(restore_terminal);
        struct sigaction sa {};
        sa.sa_handler = on_window_change;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &sa, &old_winch_);
        take_keys();
        if (owns_keys_) {
            sa.sa_handler = on_terminal_stop;
            sigaction(SIGTSTP, &sa, &old_tstp_);
        }
        writer_ = std::make_unique<PictureThread>(form);
        const ScreenView s = screen();
        if (s.graphics) mode_changed(s.bios_mode, s.vesa_mode);
    }

    void stop() override {
        if (!active_) return;
        writer_.reset();
        active_ = false;
        sigaction(SIGWINCH, &old_winch_, nullptr);
        if (owns_keys_) sigaction(SIGTSTP, &old_tstp_, nullptr);
        // the held output before anything printed after the machine is gone
        restore_terminal();
    }

    void service() override {
        if (!active_) return;
        read_keys(0);
        if (!graphics_) return;
        if (window_resized.exchange(false)) {
            size_ = terminal_size(1);
            shown_valid_ = false;
            clear_next_ = true;
        }
        if (writer_->busy()) return; // the terminal has not taken the last picture yet: this one is dropped
        const ScreenView s = screen();
        if (!s.graphics) return;
        const PicturePlace place =
            place_picture(PictureStatus::above_status(size_), s.width, s.height, writer_->image_kind());
        if (!place.fits) {
            show_too_small();
            return;
        }
        if (too_small_shown_) {
            too_small_shown_ = false;
            clear_next_ = true;
        }
        // the pictures a step back runs through are not shown, nor their numbers
        if (clock_seeking()) return;
        status_.service(size_);
        if (!take_if_changed(s)) return;
        if (clear_next_) status_.forget();
        job_.place = place;
        job_.clear_first = clear_next_;
        clear_next_ = false;
        writer_->hand(job_);
    }

    int64_t next_service_ns(int64_t last) const override { return last + frame_interval_ns; }

    void mode_changed(uint8_t bios_mode, uint16_t vesa_mode) override {
        if (!active_) return;
        (void)vesa_mode;
        const bool graphics = !is_text_mode(bios_mode);
        writer_->wait_until_idle();
        if (graphics) {
            if (!alternate_screen_on.exchange(true)) write_all(1, enter_alternate);
            else write_all(1, "\x1b[0m\x1b[2J");
            size_ = terminal_size(1);
            graphics_ = true;
            shown_valid_ = false;
            clear_next_ = false;
            too_small_shown_ = false;
            status_.forget();
            return;
        }
        if (!graphics_) return;
        graphics_ = false;
        leave_graphics_screen();
        std::lock_guard lock(held_mutex);
        write_all(1, held_output);
        held_output.clear();
    }

    bool keep_output(std::string_view text) override {
        if (!active_ || !graphics_) return false;
        std::lock_guard lock(held_mutex);
        held_output.append(text);
        return true;
    }

    void key_wait() override {
        if (!active_) return;
        service();
        read_keys(owns_keys_ && pending_keys_.empty() ? 20 : 0);
    }

    bool delivers_keys() const override { return owns_keys_; }
    bool owns_stdin() const override { return owns_keys_; }

  private:
    // ---- keys -------------------------------------------------------------------

    void take_keys() {
        if (config().keys != KeySource::stdin_auto || !isatty(0)) return;
        owns_keys_ = keys_terminal.take(0);
    }

    void read_keys(int timeout_ms) {
        if (!owns_keys_) return;
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN)) {
            uint8_t bytes[256];
            ssize_t n = ::read(0, bytes, sizeof bytes);
            if (n > 0)
                for (uint16_t key : terminal_keys(bytes, size_t(n), cut_character_)) take_key(key);
        }
        feed_keys();
    }

    // Keys typed faster than the BIOS buffer empties wait here.
    void feed_keys() {
        while (!pending_keys_.empty() && push_key(uint8_t(pending_keys_.front()), uint8_t(pending_keys_.front() >> 8)))
            pending_keys_.pop_front();
    }

    void take_key(uint16_t key) {
        const uint8_t ascii = uint8_t(key);
        if (graphics_ && ascii == ' ') return clock_pause_toggle();
        if (graphics_ && ascii == '.') return clock_step();
        if (graphics_ && status_.take_key(ascii)) return;
        if (graphics_) key = PictureStatus::key_as(key);
        if (pending_keys_.size() < 256) pending_keys_.push_back(key);
        if (key == 0x011B) {
            feed_keys();
            clock_end_waits();
        }
    }

    // ---- pictures ---------------------------------------------------------------

    // The screen into the next job when it differs from the one drawn last.
    bool take_if_changed(const ScreenView& s) {
        const size_t bytes = size_t(s.width) * size_t(s.height);
        bool same = shown_valid_ && shown_width_ == s.width && shown_.size() == bytes &&
                    std::memcmp(shown_dac_, s.dac, sizeof shown_dac_) == 0;
        for (int y = 0; same && y < s.height; ++y)
            same = std::memcmp(shown_.data() + size_t(y) * s.width, s.video_memory + size_t(y) * s.bytes_per_line,
                               size_t(s.width)) == 0;
        if (same) return false;
        shown_.resize(bytes);
        for (int y = 0; y < s.height; ++y)
            std::memcpy(shown_.data() + size_t(y) * s.width, s.video_memory + size_t(y) * s.bytes_per_line,
                        size_t(s.width));
        std::memcpy(shown_dac_, s.dac, sizeof shown_dac_);
        shown_width_ = s.width;
        shown_valid_ = true;
        job_.pixels = shown_;
        std::memcpy(job_.dac, s.dac, sizeof job_.dac);
        job_.width = s.width;
        job_.height = s.height;
        return true;
    }

    void show_too_small() {
        if (too_small_shown_) return;
        too_small_shown_ = true;
        shown_valid_ = false;
        char line[160];
        int n = std::snprintf(line, sizeof line,
                              "\x1b[0m\x1b[2J\x1b[1;1HThe terminal is too small for the picture (%d x %d; it needs "
                              "%d x %d).",
                              size_.columns, size_.rows, smallest_columns, smallest_rows);
        write_all(1, line, size_t(std::max(0, n)));
    }

    std::unique_ptr<PictureThread> writer_;
    bool active_ = false;
    bool graphics_ = false;
    bool owns_keys_ = false;
    // the start of a character that the last read of the terminal cut off
    std::string cut_character_;
    TerminalSize size_;
    bool shown_valid_ = false;
    bool clear_next_ = false;
    bool too_small_shown_ = false;
    std::vector<uint8_t> shown_;
    uint8_t shown_dac_[256][3] = {};
    int shown_width_ = 0;
    PictureJob job_;
    PictureStatus status_;
    std::deque<uint16_t> pending_keys_;
    struct sigaction old_winch_ {}, old_tstp_ {};
};

} // namespace

std::unique_ptr<pc::Backend> make_terminal_picture_backend() { return std::make_unique<TerminalPictureBackend>(); }

} // namespace host
