// The terminal picture back end: the graphics screen in the terminal.
//
// The machine's thread only notices that the picture or the DAC changed and
// hands a copy to the writer thread (host/picture_thread), which draws it
// (host/picture_form).  While the picture is up the back end presents: a
// program that puts out pictures faster than the terminal takes them is held
// until the last one is out, as a window holds it.  The kind of picture and
// its libraries are settled when the first graphics mode is set, asking the
// terminal where the environment does not tell.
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
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/picture_status.h"
#include "host/picture_thread.h"
#include "host/terminal_query.h"
#include "pc/kept_output.h"
#include "pc/key_queue.h"
#include "pc/posix_io.h"
#include "base/monotonic.h"
#include "base/posix_write.h"
#include "host/escape_sequences.h"

namespace host {

namespace {

using namespace pc;

// The ways out run in a signal handler as well: what they need lives here,
// in plain form, for whichever back end showed the terminal last.
std::atomic<bool> restore_armed{false};
std::atomic<bool> alternate_screen_on{false};
std::atomic<bool> kitty_images{false};
std::atomic<bool> window_resized{false};
// what the program printed while the graphics screen was up
std::mutex held_mutex;
KeptOutput held_output;

// Standard input, raw while the back end reads its keys: the machine's one
// terminal, which it leaves alone while a back end reads it.
RawTerminal& keys_terminal() { return pc::standard_input_terminal(); }

// Ends an image the writer was cut off in (ST; only then, since a terminal
// may complain of one with no string open), clears what images a kitty
// terminal holds, then the normal screen and cursor back.
void leave_graphics_screen() {
    if (!alternate_screen_on.exchange(false)) return;
    if (picture_write_unfinished()) base::write_all(1, escape::string_terminator);
    if (kitty_images) base::write_all(1, kitty_delete_all());
    base::write_all(1, escape::leave_alternate);
}

// Also from a signal handler: no allocation, bounded waits.
void restore_terminal() {
    if (!restore_armed.exchange(false)) return;
    // let a write the writer is in finish, so its bytes do not follow ours
    end_picture_writes();
    remove_kitty_objects();
    leave_graphics_screen();
    keys_terminal().release();
    // what was held is written once, whichever way out comes first
    if (held_mutex.try_lock()) {
        held_output.write_out(1);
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
        if (picture_write_unfinished()) base::write_all(1, escape::string_terminator);
        base::write_all(1, escape::leave_alternate);
    }
    keys_terminal().restore();
    raise(SIGSTOP);
    keys_terminal().retake();
    if (alternate) base::write_all(1, escape::enter_alternate);
    window_resized = true; // drawn anew, as after a resize
    errno = saved_errno;
}

// Esc is the program's, and its wait ends at once.
void clock_end_waits() { pc::end_waits_now(); }

class TerminalPictureBackend final : public Backend {
  public:
    void start() override {
        if (!isatty(1)) return;
        active_ = true;
        // what a Cinerun killed outright left for a kitty on this machine
        remove_kitty_objects_left_behind();
        allow_picture_writes();
        restore_armed = true;
        add_exit_restore(restore_terminal);
        pc::set_signal_handler(SIGWINCH, on_window_change, SA_RESTART, &old_winch_);
        take_keys();
        if (owns_keys_) pc::set_signal_handler(SIGTSTP, on_terminal_stop, SA_RESTART, &old_tstp_);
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
        if (!graphics_ || !writer_) return;
        if (window_resized.exchange(false)) {
            size_ = measured_size();
            shown_valid_ = false;
            clear_next_ = true;
        }
        // the terminal has not taken the last picture yet: this one waits
        if (!writer_->busy()) hand_picture();
    }

    // While the graphics screen is up, the program is paced by the terminal.
    bool presents() const override { return active_ && graphics_ && writer_ && !too_small_shown_; }
    void present() override {
        // bounded, so that a terminal that stopped reading (Ctrl-S, a stalled
        // link) leaves the keys their way through service()
        if (!writer_ || !writer_->wait_until_idle_for(250)) return;
        hand_picture();
    }

    // At most 40 pictures a second: more is rarely shown by a terminal, and
    // each one can be a large write to encode and for the terminal to parse.
    // Under half a tick: a frame that sets its colours as they are decoded
    // and its pixels after the wait makes two changes in its tick, and the
    // machine holds the program at each (even the one take_if_changed lets
    // wait), so that at 33 ms such a file that waits one tick played at 15
    // pictures a second instead of 18.2.
    int64_t present_interval_ns() const override { return 25'000'000; }

    // service() hands the picture on too: at the same pace, or a program
    // held for the presentation would be shown early through it
    int64_t next_service_ns(int64_t last) const override { return last + present_interval_ns(); }

    void mode_changed(uint8_t bios_mode, uint16_t vesa_mode) override {
        if (!active_) return;
        (void)vesa_mode;
        const bool graphics = !is_text_mode(bios_mode);
        if (writer_) writer_->wait_until_idle();
        if (graphics) {
            if (!writer_ && !open_picture()) return;
            if (!alternate_screen_on.exchange(true)) base::write_all(1, escape::enter_alternate);
            else base::write_all(1, escape::clear_screen);
            size_ = measured_size();
            graphics_ = true;
            shown_valid_ = false;
            clear_next_ = true;
            too_small_shown_ = false;
            status_.forget();
            // the mode's blank screen is not a picture: the first one is
            first_picture_after_ = picture_position().announced;
            first_picture_by_ns_ = base::monotonic_ns() + first_picture_wait_ns;
            return;
        }
        if (!graphics_) return;
        graphics_ = false;
        leave_graphics_screen();
        std::lock_guard lock(held_mutex);
        held_output.write_out(1);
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
        owns_keys_ = keys_terminal().take(0);
    }

    void read_keys(int timeout_ms) {
        if (!owns_keys_) return;
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN)) {
            uint8_t bytes[256];
            ssize_t n = ::read(0, bytes, sizeof bytes);
            if (n > 0) {
                std::string typed(reinterpret_cast<const char*>(bytes), size_t(n));
                // an answer to the start's questions that came after their wait
                if (answers_awaited_) typed = answers_.feed(bytes, size_t(n), false);
                take_typed(typed);
            }
        }
        if (answers_awaited_) {
            // an answer cut off for as long as the wait is none, and after
            // late_answers_ms the questions are no longer out: what is held
            // is the person's keys
            const bool late = base::monotonic_ns() >= answers_until_ns_;
            take_typed(late ? answers_.stop() : answers_.give_back(int64_t(answer_wait_ms) * 1'000'000));
            answers_awaited_ = answers_.reading();
        }
        feed_keys();
    }

    void take_typed(const std::string& typed) {
        for (uint16_t key : terminal_keys(reinterpret_cast<const uint8_t*>(typed.data()), typed.size(), cut_character_))
            take_key(key);
    }

    // Keys typed faster than the BIOS buffer empties wait here.
    void feed_keys() {
        pending_keys_.feed();
    }

    void take_key(uint16_t key) {
        const uint8_t ascii = uint8_t(key);
        if (graphics_ && status_.take_key(ascii)) return;
        if (graphics_) key = PictureStatus::key_as(key);
        if (key != KeyQueue::esc) return pending_keys_.add(key);
        pending_keys_.stop(key);
        clock_end_waits();
    }

    // ---- pictures ---------------------------------------------------------------

    // The kind of picture: CINERUN_TERMINAL, else what the environment tells
    // of an image kind, else what the terminal answers (once, briefly); for
    // kitty images, whether the terminal reads them out of the pty.
    bool open_picture() {
        PictureForm form = picture_form_from_environment();
        if (owns_keys_) {
            std::string typed;
            TerminalAnswers a;
            const bool ask_kind = !kind_chosen_by_hand() && form.kind == PictureKind::symbols;
            form = ask_for_form(0, 1, answer_wait_ms, form, ask_kind, kitty_medium_from_environment(), answers_,
                                typed, a);
            answers_awaited_ = a.asked && !a.answered;
            answers_until_ns_ = base::monotonic_ns() + int64_t(late_answers_ms) * 1'000'000;
            cell_width_ = a.cell_width, cell_height_ = a.cell_height;
            take_typed(typed);
        }
        writer_ = std::make_unique<PictureThread>(form);
        if (!writer_->usable() && form.kind == PictureKind::iterm2) {
            // symbols need no library
            note_stderr("The terminal picture draws symbols instead of iTerm2 images: " + writer_->why_not() + "\n");
            form.kind = PictureKind::symbols;
            writer_ = std::make_unique<PictureThread>(form);
        }
        if (!writer_->usable()) {
            note_stderr("The terminal picture is not shown: " + writer_->why_not() + "\n");
            writer_.reset();
            active_ = false;
            return false;
        }
        kitty_through_tmux(); // settled here, not first in a signal handler
        kitty_images = form.kind == PictureKind::kitty;
        return true;
    }

    // The terminal's size, with the cells' pixels it answered where the
    // system does not know them.
    TerminalSize measured_size() const {
        TerminalSize size = terminal_size(1);
        if (!size.cell_width && cell_width_ > 0 && cell_height_ > 0)
            size.cell_width = cell_width_, size.cell_height = cell_height_;
        return size;
    }

    // The screen to the writer when it changed; the writer is idle.
    void hand_picture() {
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
        if (!take_if_changed(s)) {
            status_.service(size_);
            return;
        }
        if (clear_next_) status_.forget();
        // the line that names the picture goes with it
        job_.status = status_.take_line(size_, true);
        job_.place = place;
        job_.clear_first = clear_next_;
        clear_next_ = false;
        writer_->hand(job_);
    }

    // The screen into the next job when it differs from the one drawn last.
    //
    // A player sets a frame's palette as its chunk is decoded, and puts its
    // pixels out only after the wait that comes before them: for most of a
    // tick the screen holds the last picture in the next one's colours.  A
    // change of the DAC alone, while the program numbers its pictures and
    // none has come out since the last one sent, waits for the picture it
    // belongs to: each picture goes once, in its own colours, instead of
    // twice (whole for the colours, then again for the pixels).
    bool take_if_changed(const ScreenView& s) {
        const size_t bytes = size_t(s.width) * size_t(s.height);
        bool same_pixels = shown_valid_ && shown_width_ == s.width && shown_.size() == bytes;
        for (int y = 0; same_pixels && y < s.height; ++y)
            same_pixels = std::memcmp(shown_.data() + size_t(y) * s.width,
                                      s.video_memory + size_t(y) * s.bytes_per_line, size_t(s.width)) == 0;
        const bool same_dac = std::memcmp(shown_dac_, s.dac, sizeof shown_dac_) == 0;
        if (same_pixels && same_dac) return false;
        const uint64_t announced = picture_position().announced;
        if (same_pixels && announced > 0 && announced == shown_announced_) return false;
        // Nothing before the first picture but the first picture: the screen
        // a mode starts with (one colour, the first frame's colours in it
        // once they are set) waits until the program says a picture is out,
        // or a while for a program that never says.
        if (first_picture_after_ && announced == *first_picture_after_ &&
            base::monotonic_ns() < first_picture_by_ns_)
            return false;
        first_picture_after_.reset();
        shown_announced_ = announced;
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
        std::string out(escape::clear_screen);
        escape::append_move(out, 0, 0);
        char line[128];
        const int n = std::snprintf(line, sizeof line,
                                    "The terminal is too small for the picture (%d x %d; it needs %d x %d).",
                                    size_.columns, size_.rows, smallest_columns, smallest_rows);
        out.append(line, size_t(std::max(0, n)));
        base::write_all(1, out);
    }

    // long enough for a terminal across a network, short enough not to be felt
    static constexpr int answer_wait_ms = 100;
    // a terminal across a slow link answers within this; later bytes are keys
    static constexpr int late_answers_ms = 1000;

    std::unique_ptr<PictureThread> writer_;
    AnswerReader answers_;
    bool answers_awaited_ = false;
    int64_t answers_until_ns_ = 0;
    int cell_width_ = 0, cell_height_ = 0;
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
    uint64_t shown_announced_ = 0; // the pictures the program had announced then
    // the pictures announced when the mode was set, until the first one is out
    std::optional<uint64_t> first_picture_after_;
    int64_t first_picture_by_ns_ = 0;
    static constexpr int64_t first_picture_wait_ns = 1'000'000'000;
    PictureJob job_;
    PictureStatus status_;
    KeyQueue pending_keys_;
    struct sigaction old_winch_ {}, old_tstp_ {};
};

} // namespace

std::unique_ptr<pc::Backend> make_terminal_picture_backend() { return std::make_unique<TerminalPictureBackend>(); }

} // namespace host
