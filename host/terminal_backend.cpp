// The terminal back end: the colour text screen of the PC shown in a real
// terminal through ncurses, and the terminal's keys as PC key codes in the
// BIOS keyboard buffer.
//
// The screen is drawn from the text buffer at B800:0000 (at most about 60
// times a second, and whenever the program waits for a key), so the programs
// keep writing through the BIOS as on the PC.  The terminal is given back on
// every way out: the normal end, an error, Ctrl-C or another signal; the last
// screen is then written out as plain lines so that it stays readable after
// the terminal leaves its full-screen mode.
//
// The screen goes to standard output when that is a terminal; when it is
// not (`texrenew > log`) but the keys come from a terminal, it goes to the
// controlling terminal instead, so that nobody types blind.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <langinfo.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <deque>

#include "base/utf8.h"
#include "host/terminal_backend.h"
#include "pc/attach.h"
#include "pc/person_keys.h"
#include "pc/posix_io.h"

namespace host {

namespace {

using namespace pc;

constexpr int columns = text_columns;
constexpr int rows = text_rows;
constexpr size_t screen_bytes = size_t(columns) * rows * 2;

// The terminal is the process's: the ways out (a signal, exit) give it back
// through these, whichever machine showed it last.
std::atomic<bool> restore_armed{false};
std::atomic<bool> plain_screen_at_end{false};
std::atomic<bool> last_screen_utf8{false};
// where the screen is shown, and so where the last screen goes at the end
std::atomic<int> screen_fd{1};

// The 16 colours of the PC text palette as the terminal's own 16 colours
// (the PC puts blue at 1 and red at 4, ANSI the other way round).  These are
// the colours every terminal and every screen reader of a terminal knows by
// number, whatever its palette holds beyond them.
constexpr short pc_to_ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

class TerminalBackend final : public Backend {
  public:
    void start() override {
        FILE* shown_on = stdout;
        if (!isatty(1)) {
            if (!isatty(0)) return;
            controlling_ = std::fopen("/dev/tty", "w");
            if (!controlling_) return;
            shown_on = controlling_;
        }
        screen_fd = fileno(shown_on);
        utf8_ = use_utf8_characters();
        last_screen_utf8 = utf8_;
        // our signal handlers first: ncurses then leaves SIGINT and SIGTERM to them
        add_exit_restore(restore_terminal);
        screen_ = newterm(nullptr, shown_on, stdin);
        if (!screen_) {
            note_stderr("The terminal cannot show the screen (unknown terminal type); going on without it.\n");
            plain_screen_at_end = true;
            add_exit_restore(print_plain_screen);
            return;
        }
        set_term(screen_);
        restore_armed = true;
        owns_keys_ = config().keys == KeySource::stdin_auto && isatty(0);
        if (owns_keys_) {
            cbreak();
            noecho();
            nonl();
            intrflush(stdscr, FALSE);
            keypad(stdscr, TRUE);
            set_escdelay(25);
        }
        init_colours();
        bells_seen_ = bell_count();
        redraw(true);
    }

    void stop() override {
        if (plain_screen_at_end) {
            print_plain_screen();
        } else if (screen_) {
            redraw(false);
            restore_terminal();
            delscreen(screen_);
            screen_ = nullptr;
            owns_keys_ = false;
        }
        if (controlling_) {
            screen_fd = 1;
            std::fclose(controlling_);
            controlling_ = nullptr;
        }
    }

    bool delivers_keys() const override { return owns_keys_; }
    bool owns_stdin() const override { return owns_keys_; }
    int wait_descriptor() const override { return owns_keys_ ? 0 : -1; }

    // ---- colours -------------------------------------------------------------


    // The terminal colour of a PC colour; with only 8 colours the bright half
    // is the dark half in bold.
    short colour_for(int pc_colour, bool& bold) {
        bold = false;
        if (colour_depth_ >= 16) return pc_to_ansi[pc_colour];
        bold = pc_colour >= 8;
        return short(pc_to_ansi[pc_colour & 7]);
    }

    void init_colours() {
        if (!has_colors() || start_color() == ERR) return;
        colour_ = true;
        colour_depth_ = COLORS >= 16 ? 16 : 8;
    }

    // The colour pair of an attribute (background 0 to 7, foreground 0 to 15),
    // made when it is first drawn: a program uses a handful of them, which fits
    // even a terminal of 64 pairs.  0 (the terminal's default) when the
    // terminal has no pair left.
    short pair_for(uint8_t attribute) {
        const uint8_t key = attribute & 0x7F;
        if (pair_of_[key] != 0) return pair_of_[key];
        if (pairs_made_ + 1 >= COLOR_PAIRS) return 0;
        short pair = short(++pairs_made_);
        bool bold_fg, bold_bg;
        short f = colour_for(key & 0x0F, bold_fg);
        short b = colour_for(key >> 4, bold_bg);
        if (init_pair(pair, f, b) == ERR) {
            --pairs_made_;
            return 0;
        }
        pair_of_[key] = pair;
        return pair;
    }

    // ---- characters ------------------------------------------------------------

    // Where the terminal cannot show Unicode: the nearest plain character.
    static char plain_for(uint8_t code) {
        if (code >= 0x20 && code < 0x7F) return char(code);
        switch (code) {
        case 205: case 196: case 209: case 207: case 216: case 194: case 193: return '-';
        case 186: case 179: return '|';
        case 201: case 187: case 200: case 188: case 218: case 191: case 192: case 217:
        case 204: case 185: case 203: case 202: case 206: case 195: case 180: case 197: return '+';
        case 0: return ' ';
        default: return '?';
        }
    }

    void draw_cell(int row, int col, uint8_t ch, uint8_t attribute) {
        attr_t attrs = A_NORMAL;
        short pair = 0;
        if (colour_) {
            pair = pair_for(attribute);
            bool bold = false;
            colour_for(attribute & 0x0F, bold);
            if (bold) attrs |= A_BOLD;
        } else if (attribute & 0x08) {
            attrs |= A_BOLD;
        }
        wchar_t text[2] = {L' ', 0};
        if (utf8_) {
            char32_t u = ch == 0 ? U' ' : cp437_unicode(ch);
            text[0] = wchar_t(u);
        } else {
            text[0] = wchar_t(plain_for(ch));
        }
        cchar_t cc;
        setcchar(&cc, text, attrs, pair, nullptr);
        mvadd_wch(row, col, &cc);
    }

    // ---- drawing -------------------------------------------------------------------

    static void draw_too_small() {
        erase();
        char line[80];
        mvaddstr(0, 0, "The screen needs a terminal of 80 x 25.");
        std::snprintf(line, sizeof line, "This one has %d x %d: please make it larger.", COLS, LINES);
        mvaddstr(1, 0, line);
        refresh();
    }

    static bool text_mode_on() { return is_text_mode(low_memory()[bda_video_mode]); }

    void redraw(bool force) {
        const uint8_t* low = low_memory();
        if (bell_count() != bells_seen_) {
            bells_seen_ = bell_count();
            beep();
        }
        bool small = LINES < rows || COLS < columns;
        if (small) {
            if (!too_small_ || force) draw_too_small();
            too_small_ = true;
            shown_valid_ = false;
            return;
        }
        if (too_small_) {
            too_small_ = false;
            erase();
            force = true;
        }
        if (!text_mode_on()) return; // a graphics mode is shown elsewhere, or not at all
        const uint8_t* cells = low + text_buffer;
        bool changed = false;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                size_t i = size_t(r * columns + c) * 2;
                if (!force && shown_valid_ && cells[i] == shown_[i] && cells[i + 1] == shown_[i + 1])
                    continue;
                draw_cell(r, c, cells[i], cells[i + 1]);
                changed = true;
            }
        std::memcpy(shown_, cells, screen_bytes);
        shown_valid_ = true;
        int col = low[bda_cursor_pos], row = low[bda_cursor_pos + 1];
        // start line with bit 5 set (or 20h and up) hides the cursor
        int visible = (low[bda_cursor_shape + 1] & 0x20) ? 0 : 1;
        if (visible != cursor_state_) {
            curs_set(visible);
            cursor_state_ = visible;
            changed = true;
        }
        if (row != shown_row_ || col != shown_col_) {
            shown_row_ = row;
            shown_col_ = col;
            changed = true;
        }
        if (changed || force) {
            move(row < rows ? row : rows - 1, col < columns ? col : columns - 1);
            refresh();
        }
    }

    // ---- keys ----------------------------------------------------------------------

    // A key as the PC keyboard gives it: scan code << 8 | character code; 0 for
    // keys the PC has no code for.
    static uint16_t pc_key_for(int result, wint_t key) {
        if (result == KEY_CODE_YES) {
            switch (key) {
            case KEY_ENTER: return 0x1C0D;
            case KEY_BACKSPACE: return 0x0E08;
            case KEY_LEFT: return 0x4B00;
            case KEY_RIGHT: return 0x4D00;
            case KEY_UP: return 0x4800;
            case KEY_DOWN: return 0x5000;
            case KEY_HOME: return 0x4700;
            case KEY_END: return 0x4F00;
            case KEY_PPAGE: return 0x4900;
            case KEY_NPAGE: return 0x5100;
            case KEY_IC: return 0x5200;
            case KEY_DC: return 0x5300;
            case KEY_BTAB: return 0x0F00;
            default: break;
            }
            if (key >= KEY_F(1) && key <= KEY_F(10)) return uint16_t((0x3B + (key - KEY_F(1))) << 8);
            if (key == KEY_F(11)) return 0x8500;
            if (key == KEY_F(12)) return 0x8600;
            return 0;
        }
        switch (key) {
        case L'\r':
        case L'\n': return 0x1C0D;
        case 0x7F:
        case 0x08: return 0x0E08;
        case 0x1B: return 0x011B;
        case L'\t': return 0x0F09;
        default: break;
        }
        uint8_t code = cp437_for_unicode(char32_t(key));
        if (code == 0) return 0;
        return code;
    }

    // While a graphics mode plays, the person's keys a terminal has (Space
    // pauses, `.` and `,` step, q stands for Esc) act on the playback; in
    // the text mode they are characters like any other.  A snapshot is left
    // to the back ends that show the picture and can say its name.
    bool clock_key(uint16_t& k) {
        if (text_mode_on()) return false;
        switch (person_action(char(uint8_t(k)), KeysFrom::terminal)) {
        case PersonAction::pause: pause_clock(!clock_paused()); return true;
        case PersonAction::step: step_clock(); return true;
        case PersonAction::step_back: step_back_clock(); return true;
        case PersonAction::end_playback: k = 0x011B; return false;
        default: return false;
        }
    }

    void feed_pending() {
        while (!pending_keys_.empty()) {
            uint16_t k = pending_keys_.front();
            if (!push_key(uint8_t(k), uint8_t(k >> 8))) return;
            pending_keys_.pop_front();
        }
    }

    // Takes what the terminal has typed; with a timeout, waits that long for
    // the first key.  While the terminal is too small for the screen, the
    // keys are held back: the program gets them once the user can see what
    // they do.
    void read_keys(int timeout_ms) {
        if (!owns_keys_) return;
        timeout(timeout_ms);
        for (;;) {
            wint_t key = 0;
            int result = get_wch(&key);
            if (result == ERR) break;
            timeout(0);
            if (result == KEY_CODE_YES && key == KEY_RESIZE) {
                redraw(true);
                continue;
            }
            uint16_t k = pc_key_for(result, key);
            if (k != 0 && clock_key(k)) continue;
            if (k != 0 && pending_keys_.size() < 256) pending_keys_.push_back(k);
            // Esc ends the program's wait now, not at its next look at the keys
            if (k == 0x011B && !text_mode_on()) end_waits_now();
        }
        timeout(0);
        if (!too_small_) feed_pending();
    }

    void service() override {
        if (!screen_) return;
        redraw(false);
        read_keys(0);
    }

    void key_wait() override {
        if (!screen_) return;
        redraw(false);
        // a short block on the terminal instead of a busy loop; a pipe is
        // waited on by the keyboard itself
        // (keys held back while the terminal is too small wait with it)
        read_keys(owns_keys_ && (pending_keys_.empty() || too_small_) ? 20 : 0);
    }

    // ---- giving the terminal back ---------------------------------------------------

    // The last screen as plain lines, up to the last row that shows anything.
    // Written without allocating: this also runs in a signal handler.
    static void write_last_screen(bool utf8) {
        static char out[rows * (columns * 3 + 1)];
        size_t n = 0;
        const uint8_t* cells = low_memory() + text_buffer;
        int last_row = -1;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                uint8_t ch = cells[(r * columns + c) * 2];
                if (ch != ' ' && ch != 0) last_row = r;
            }
        for (int r = 0; r <= last_row; ++r) {
            int last = columns - 1;
            while (last >= 0 && (cells[(r * columns + last) * 2] == ' ' || cells[(r * columns + last) * 2] == 0)) --last;
            for (int c = 0; c <= last; ++c) {
                uint8_t ch = cells[(r * columns + c) * 2];
                char32_t u = ch == 0 ? U' ' : cp437_unicode(ch);
                if (!utf8) {
                    out[n++] = plain_for(ch);
                } else {
                    n += base::put_utf8(out + n, u);
                }
            }
            out[n++] = '\n';
        }
        write_all(screen_fd, out, n);
    }

    // No full screen after all: the last screen as lines at the end, as for a
    // pipe.
    static void print_plain_screen() {
        if (!plain_screen_at_end.exchange(false)) return;
        if (text_mode_on()) write_last_screen(last_screen_utf8);
    }

    static void restore_terminal() {
        if (!restore_armed.exchange(false)) return;
        curs_set(1);
        endwin();
        if (text_mode_on()) write_last_screen(last_screen_utf8);
    }

    static bool codeset_is_utf8() {
        const char* codeset = nl_langinfo(CODESET);
        return codeset && std::strcmp(codeset, "UTF-8") == 0;
    }

    // The screen's characters go out as UTF-8.  A locale that names no character
    // set (the plain C locale of a container, a login without LANG) says nothing
    // about the terminal, and terminals and multiplexers speak UTF-8 today, so
    // such a locale is taken as UTF-8 too; the plain ASCII stand-ins are for a
    // locale that names another character set, or a system without a UTF-8
    // locale.
    static bool use_utf8_characters() {
        std::setlocale(LC_CTYPE, "");
        if (codeset_is_utf8()) return true;
        const char* named = std::setlocale(LC_CTYPE, nullptr);
        const bool plain = !named || std::strcmp(named, "C") == 0 || std::strcmp(named, "POSIX") == 0;
        if (!plain) return false;
        for (const char* utf8_locale : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
            if (std::setlocale(LC_CTYPE, utf8_locale) && codeset_is_utf8()) return true;
        std::setlocale(LC_CTYPE, "C");
        return false;
    }

  private:
    SCREEN* screen_ = nullptr;
    FILE* controlling_ = nullptr; // /dev/tty, when standard output is no terminal
    bool owns_keys_ = false;
    bool utf8_ = false;
    bool colour_ = false;
    int colour_depth_ = 0; // 16 or 8 colours
    short pair_of_[128] = {}; // attribute (without the blink bit) -> colour pair
    int pairs_made_ = 0;
    bool too_small_ = false;
    bool shown_valid_ = false;
    uint8_t shown_[screen_bytes] = {};
    int shown_row_ = -1, shown_col_ = -1;
    int cursor_state_ = -1;
    uint64_t bells_seen_ = 0;
    std::deque<uint16_t> pending_keys_; // keys that did not fit the BIOS buffer yet
};

} // namespace

std::unique_ptr<pc::Backend> make_terminal_backend() { return std::make_unique<TerminalBackend>(); }

} // namespace host
