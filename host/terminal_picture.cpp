// The graphics screen in the terminal, drawn by libchafa.
//
// The machine's thread only notices that the picture or the DAC changed and
// hands a copy of them to a writer thread, which makes the terminal's bytes
// and writes them, waiting until the terminal has taken them.  While the
// writer is busy nothing new is handed over: a slow terminal (a slow SSH
// link, a large sixel picture) loses pictures, the player never waits for it.
//
// While a graphics mode is set the terminal shows its alternate screen with
// the cursor hidden; what the program prints meanwhile is kept and written
// once the normal screen is back.  Every way out gives the terminal back
// (the machine's exit restores: the end, an error, the fatal signals).
#include "host/terminal_picture.h"

#include <chafa.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

// ---- the terminal's kind ---------------------------------------------------------

namespace {

bool named(const char* value, const char* name) { return value && std::strcmp(value, name) == 0; }

// The form a terminal's sequences allow, best first: an image protocol, then
// symbols with as many colours as it takes.
PictureForm best_form(ChafaTermInfo* info) {
    PictureForm form;
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) form.kind = PictureKind::kitty;
    else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) form.kind = PictureKind::iterm2;
    else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) form.kind = PictureKind::sixels;
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) form.colours = SymbolColours::truecolor;
    else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) form.colours = SymbolColours::indexed_256;
    else form.colours = SymbolColours::indexed_16;
    return form;
}

// What the terminal database finds for this environment; the fallback's
// sequences fill what it lacks, so that a form chosen by hand can be written
// on a terminal the database does not know to have it.
ChafaTermInfo* detected_term_info() {
    gchar** envp = g_get_environ();
    ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), envp);
    g_strfreev(envp);
    return info;
}

} // namespace

PictureForm picture_form_from_environment() {
    ChafaTermInfo* info = detected_term_info();
    PictureForm form = best_form(info);
    chafa_term_info_unref(info);
    const char* chosen = std::getenv("CINERUN_TERMINAL");
    if (!chosen || !*chosen) return form;
    if (named(chosen, "kitty")) form.kind = PictureKind::kitty;
    else if (named(chosen, "iterm2")) form.kind = PictureKind::iterm2;
    else if (named(chosen, "sixels")) form.kind = PictureKind::sixels;
    else if (named(chosen, "symbols")) form.kind = PictureKind::symbols;
    else if (named(chosen, "symbols-truecolor")) form = {PictureKind::symbols, SymbolColours::truecolor};
    else if (named(chosen, "symbols-256")) form = {PictureKind::symbols, SymbolColours::indexed_256};
    else if (named(chosen, "symbols-16")) form = {PictureKind::symbols, SymbolColours::indexed_16};
    else
        pc::note_stderr("CINERUN_TERMINAL names no kind of terminal picture (kitty, iterm2, sixels, symbols, "
                        "symbols-truecolor, symbols-256, symbols-16); the terminal's own is used.\n");
    return form;
}

std::string form_name(const PictureForm& form) {
    switch (form.kind) {
    case PictureKind::kitty: return "kitty";
    case PictureKind::iterm2: return "iterm2";
    case PictureKind::sixels: return "sixels";
    case PictureKind::symbols: break;
    }
    switch (form.colours) {
    case SymbolColours::truecolor: return "symbols-truecolor";
    case SymbolColours::indexed_256: return "symbols-256";
    case SymbolColours::indexed_16: return "symbols-16";
    }
    return "symbols";
}

// ---- where the picture goes ---------------------------------------------------------

TerminalSize terminal_size(int fd) {
    TerminalSize size;
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return size;
    size.columns = ws.ws_col;
    size.rows = ws.ws_row;
    if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
        size.cell_width = ws.ws_xpixel / ws.ws_col;
        size.cell_height = ws.ws_ypixel / ws.ws_row;
    }
    return size;
}

PicturePlace place_picture(const TerminalSize& terminal, int width, int height, bool reserve_last_row) {
    PicturePlace place;
    // a terminal that does not give its pixels: a cell about twice as tall as wide
    const bool measured = terminal.cell_width > 0 && terminal.cell_height > 0;
    place.cell_width = measured ? terminal.cell_width : 10;
    place.cell_height = measured ? terminal.cell_height : 20;
    const int columns = terminal.columns;
    const int rows = terminal.rows - (reserve_last_row ? 1 : 0);
    if (terminal.columns < smallest_columns || terminal.rows < smallest_rows || width <= 0 || height <= 0)
        return place;
    // as its window shows it: 320 x 200 on a 4:3 monitor, the VESA modes square
    const double shown_w = width;
    const double shown_h = (width == 320 && height == 200) ? 240 : height;
    const double scale =
        std::min(double(columns) * place.cell_width / shown_w, double(rows) * place.cell_height / shown_h);
    place.columns = std::clamp(int(std::lround(shown_w * scale / place.cell_width)), 1, columns);
    place.rows = std::clamp(int(std::lround(shown_h * scale / place.cell_height)), 1, rows);
    place.left = (columns - place.columns) / 2;
    place.top = (rows - place.rows) / 2;
    place.fits = true;
    return place;
}

// ---- one picture as the terminal's bytes ------------------------------------------------

struct PictureWriter::Chafa {
    ChafaTermInfo* info = nullptr;
    ChafaCanvasConfig* config = nullptr;
    ChafaCanvas* canvas = nullptr;
    int columns = 0, rows = 0, cell_width = 0, cell_height = 0;

    ~Chafa() {
        if (canvas) chafa_canvas_unref(canvas);
        if (config) chafa_canvas_config_unref(config);
        if (info) chafa_term_info_unref(info);
    }
};

PictureWriter::PictureWriter(const PictureForm& form) : form_(form), chafa_(std::make_unique<Chafa>()) {
    // Left to itself the library splits every picture among all the cores,
    // starting and ending most of those threads each time: for pictures of
    // this size that costs more processor time than it saves in waiting.
    chafa_set_n_threads(std::min(2, std::max(1, chafa_get_n_actual_threads())));
    chafa_->info = detected_term_info();
    ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
    chafa_term_info_supplement(chafa_->info, fallback);
    chafa_term_info_unref(fallback);
}

PictureWriter::~PictureWriter() = default;

void PictureWriter::draw(const uint8_t* rgba, int width, int height, const PicturePlace& place, std::string& out) {
    Chafa& c = *chafa_;
    // Kitty and iTerm2 images are scaled by the terminal into the cells they
    // are given: sent near the screen's own size, not the cells' pixels,
    // they take a fraction of the bytes.  Sixels are drawn pixel for pixel.
    int cell_width = place.cell_width, cell_height = place.cell_height;
    if (form_.kind == PictureKind::kitty || form_.kind == PictureKind::iterm2) {
        cell_width = std::max(1, (width + place.columns - 1) / place.columns);
        cell_height = std::max(1, (height + place.rows - 1) / place.rows);
    }
    if (!c.canvas || c.columns != place.columns || c.rows != place.rows || c.cell_width != cell_width ||
        c.cell_height != cell_height) {
        if (c.canvas) chafa_canvas_unref(c.canvas);
        if (c.config) chafa_canvas_config_unref(c.config);
        c.config = chafa_canvas_config_new();
        chafa_canvas_config_set_geometry(c.config, place.columns, place.rows);
        chafa_canvas_config_set_cell_geometry(c.config, cell_width, cell_height);
        switch (form_.kind) {
        case PictureKind::kitty: chafa_canvas_config_set_pixel_mode(c.config, CHAFA_PIXEL_MODE_KITTY); break;
        case PictureKind::iterm2: chafa_canvas_config_set_pixel_mode(c.config, CHAFA_PIXEL_MODE_ITERM2); break;
        case PictureKind::sixels: chafa_canvas_config_set_pixel_mode(c.config, CHAFA_PIXEL_MODE_SIXELS); break;
        case PictureKind::symbols: chafa_canvas_config_set_pixel_mode(c.config, CHAFA_PIXEL_MODE_SYMBOLS); break;
        }
        ChafaCanvasMode mode = CHAFA_CANVAS_MODE_TRUECOLOR;
        if (form_.kind == PictureKind::symbols && form_.colours == SymbolColours::indexed_256)
            mode = CHAFA_CANVAS_MODE_INDEXED_240; // the 16 above are the terminal's own, whatever its palette
        else if (form_.kind == PictureKind::symbols && form_.colours == SymbolColours::indexed_16)
            mode = CHAFA_CANVAS_MODE_INDEXED_16;
        chafa_canvas_config_set_canvas_mode(c.config, mode);
        c.canvas = chafa_canvas_new(c.config);
        c.columns = place.columns;
        c.rows = place.rows;
        c.cell_width = cell_width;
        c.cell_height = cell_height;
    }
    chafa_canvas_draw_all_pixels(c.canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba, width, height, width * 4);
    GString* printed = chafa_canvas_print(c.canvas, c.info);
    char move[32];
    if (image_kind()) {
        std::snprintf(move, sizeof move, "\x1b[%d;%dH", place.top + 1, place.left + 1);
        out += move;
        out.append(printed->str, printed->len);
    } else {
        // symbols come as rows, each to be started at the picture's left edge
        std::string_view text(printed->str, printed->len);
        int row = 0;
        while (!text.empty()) {
            size_t end = text.find('\n');
            std::snprintf(move, sizeof move, "\x1b[%d;%dH", place.top + row + 1, place.left + 1);
            out += move;
            out += text.substr(0, end);
            if (end == std::string_view::npos) break;
            text.remove_prefix(end + 1);
            ++row;
        }
        out += "\x1b[0m";
    }
    g_string_free(printed, TRUE);
}

// ---- the back end --------------------------------------------------------------------

namespace {

using namespace pc;

// The ways out run in a signal handler as well: what they need lives here,
// in plain form, for whichever back end showed the terminal last.
std::atomic<bool> restore_armed{false};
std::atomic<bool> alternate_screen_on{false};
std::atomic<bool> writer_closing{false};
std::atomic<bool> writer_writing{false};
std::atomic<bool> kitty_images{false};
std::atomic<bool> window_resized{false};
termios saved_termios;
std::atomic<bool> termios_changed{false};
// what the program printed while the graphics screen was up
std::mutex held_mutex;
std::string held_output;

void write_all(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        data += w;
        n -= size_t(w);
    }
}
void write_all(int fd, std::string_view text) { write_all(fd, text.data(), text.size()); }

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
    writer_closing = true;
    // let a write the writer is in finish, so its bytes do not follow ours
    for (int i = 0; i < 100 && writer_writing; ++i) {
        timespec ms{0, 1'000'000};
        nanosleep(&ms, nullptr);
    }
    leave_graphics_screen();
    if (termios_changed.exchange(false)) tcsetattr(0, TCSANOW, &saved_termios);
    // what was held is written once, whichever way out comes first
    if (held_mutex.try_lock()) {
        write_all(1, held_output);
        held_output.clear();
        held_mutex.unlock();
    }
}

void on_window_change(int) { window_resized = true; }

termios raw_termios;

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
    if (termios_changed) tcsetattr(0, TCSANOW, &saved_termios);
    raise(SIGSTOP);
    if (termios_changed) tcsetattr(0, TCSANOW, &raw_termios);
    if (alternate) write_all(1, enter_alternate);
    window_resized = true; // drawn anew, as after a resize
    errno = saved_errno;
}

} // namespace
} // namespace host

namespace host {
namespace {

// Space and `.` are the user's, never the program's: they go to the clock.
void clock_pause_toggle() { pc::pause_clock(!pc::clock_paused()); }
void clock_step() { pc::step_clock(); }
// Esc is the program's, and its wait ends at once.
void clock_end_waits() { pc::end_waits_now(); }

// A picture for the writer: the screen's pixels and the DAC as the machine
// had them, and where to draw them.
struct Job {
    std::vector<uint8_t> pixels; // width x height DAC indices
    uint8_t dac[256][3] = {};
    int width = 0, height = 0;
    PicturePlace place;
    bool clear_first = false;
};

class TerminalPictureBackend final : public Backend {
  public:
    void start() override {
        if (!isatty(1)) return;
        form_ = picture_form_from_environment();
        writer_ = std::make_unique<PictureWriter>(form_);
        kitty_images = form_.kind == PictureKind::kitty;
        active_ = true;
        writer_closing = false;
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
        thread_ = std::thread([this] { write_pictures(); });
        const ScreenView s = screen();
        if (s.graphics) mode_changed(s.bios_mode, s.vesa_mode);
    }

    void stop() override {
        if (!active_) return;
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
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
        if (busy()) return; // the terminal has not taken the last picture yet: this one is dropped
        const ScreenView s = screen();
        if (!s.graphics) return;
        const PicturePlace place = place_picture(size_, s.width, s.height, writer_->image_kind());
        if (!place.fits) {
            show_too_small();
            return;
        }
        if (too_small_shown_) {
            too_small_shown_ = false;
            clear_next_ = true;
        }
        if (!take_if_changed(s)) return;
        job_.place = place;
        job_.clear_first = clear_next_;
        clear_next_ = false;
        {
            std::lock_guard lock(mutex_);
            std::swap(job_, pending_);
            has_job_ = true;
            busy_ = true;
        }
        wake_.notify_all();
    }

    int64_t next_service_ns(int64_t last) const override { return last + frame_interval_ns; }

    void mode_changed(uint8_t bios_mode, uint16_t vesa_mode) override {
        if (!active_) return;
        (void)vesa_mode;
        const bool graphics = !is_text_mode(bios_mode);
        wait_until_idle();
        if (graphics) {
            if (!alternate_screen_on.exchange(true)) write_all(1, enter_alternate);
            else write_all(1, "\x1b[0m\x1b[2J");
            size_ = terminal_size(1);
            graphics_ = true;
            shown_valid_ = false;
            clear_next_ = false;
            too_small_shown_ = false;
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
        termios t{};
        if (tcgetattr(0, &t) != 0) return;
        saved_termios = t;
        t.c_lflag &= ~tcflag_t(ICANON | ECHO);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        if (tcsetattr(0, TCSANOW, &t) != 0) return;
        raw_termios = t;
        termios_changed = true;
        owns_keys_ = true;
    }

    // the start of a character that the last read of the terminal cut off
    std::string cut_character_;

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
        if (pending_keys_.size() < 256) pending_keys_.push_back(key);
        if (key == 0x011B) {
            feed_keys();
            clock_end_waits();
        }
    }

    // ---- pictures ---------------------------------------------------------------

    bool busy() {
        std::lock_guard lock(mutex_);
        return busy_;
    }

    void wait_until_idle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return !busy_; });
    }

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

    // The writer thread: one job at a time, made and written while the
    // machine goes on.
    void write_pictures() {
        std::vector<uint8_t> rgba;
        std::string out;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return quit_ || has_job_; });
                if (!has_job_) return;
                std::swap(job, pending_);
                has_job_ = false;
            }
            rgba.resize(size_t(job.width) * job.height * 4);
            uint8_t colours[256][4];
            for (int i = 0; i < 256; ++i) {
                for (int k = 0; k < 3; ++k) colours[i][k] = dac_to_8bit(job.dac[i][k]);
                colours[i][3] = 0xFF;
            }
            for (size_t i = 0; i < job.pixels.size(); ++i) std::memcpy(&rgba[i * 4], colours[job.pixels[i]], 4);
            out.clear();
            if (job.clear_first) out += "\x1b[0m\x1b[2J";
            writer_->draw(rgba.data(), job.width, job.height, job.place, out);
            write_to_terminal(out);
            {
                std::lock_guard lock(mutex_);
                busy_ = false;
            }
            idle_.notify_all();
        }
    }

    // In pieces, so that a way out finds the terminal between two of them;
    // then until the terminal has read it all.
    static void write_to_terminal(const std::string& out) {
        constexpr size_t piece = 16384;
        for (size_t done = 0; done < out.size() && !writer_closing; done += piece) {
            writer_writing = true;
            if (writer_closing) {
                writer_writing = false;
                break;
            }
            write_all(1, out.data() + done, std::min(piece, out.size() - done));
            writer_writing = false;
        }
        tcdrain(1);
    }

    PictureForm form_;
    std::unique_ptr<PictureWriter> writer_;
    bool active_ = false;
    bool graphics_ = false;
    bool owns_keys_ = false;
    TerminalSize size_;
    bool shown_valid_ = false;
    bool clear_next_ = false;
    bool too_small_shown_ = false;
    std::vector<uint8_t> shown_;
    uint8_t shown_dac_[256][3] = {};
    int shown_width_ = 0;
    Job job_;
    std::deque<uint16_t> pending_keys_;
    struct sigaction old_winch_ {}, old_tstp_ {};

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    Job pending_;
    bool has_job_ = false;
    bool busy_ = false;
    bool quit_ = false;
};

} // namespace

std::unique_ptr<pc::Backend> make_terminal_picture_backend() { return std::make_unique<TerminalPictureBackend>(); }

} // namespace host
