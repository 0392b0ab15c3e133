// What a back end sees of the machine beyond the programs' view (pc/pc.h):
// the one interface every back end implements, and the places in the first
// megabyte a back end reads to show the text screen.
//
// A back end shows the machine's screens somewhere (a terminal, a window,
// nowhere) and brings keys from there into the BIOS keyboard buffer with
// push_key().  The machine calls it only through this interface and never
// knows which one it is; the program's main() attaches the back ends that fit
// where it runs, at any time after the machine is made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/dac_colour.h"
#include "pc/config.h"
#include "pc/pc.h"
#include "pc/desktop_hints.h"

namespace pc {

class Backend {
  public:
    // About 60 times a second: what a back end asks for unless it says otherwise.
    static constexpr int64_t frame_interval_ns = 16'000'000;

    virtual ~Backend() = default;

    // Attached to the machine installed now, which may already be in a
    // graphics mode.  The machine leaves standard input alone meanwhile, so
    // that a back end may take the terminal as the user left it.
    virtual void start() {}
    // The machine is about to be torn down or the back end detached; the
    // machine is still whole (its screens can still be read).
    virtual void stop() {}
    // Show the screen and take events and keys; called from service() once
    // next_service_ns() has come.
    virtual void service() = 0;
    // When, on the monotonic clock, service() is wanted next, given when it
    // ran last; asked again once it has run, so that the answer may follow
    // what that service found.
    virtual int64_t next_service_ns(int64_t last_service_ns) const { return last_service_ns + frame_interval_ns; }
    // The video mode changed (INT 10h AH=00h, or a VESA mode set that
    // succeeded): the BIOS mode byte at 0449h, and the VESA mode number
    // (0 outside the VESA modes).
    virtual void mode_changed(uint8_t bios_mode, uint16_t vesa_mode) {
        (void)bios_mode;
        (void)vesa_mode;
    }
    // The program waits for a key and none is there: show the screen; may
    // block briefly for the back end's own input instead of a busy loop.
    virtual void key_wait() {}
    // It can still bring a key (an open window, a terminal it reads).
    virtual bool delivers_keys() const { return false; }
    // It reads standard input itself: the machine then does not.
    virtual bool owns_stdin() const { return false; }
    // The program writes to standard output.  A back end that has the
    // terminal showing something else keeps the text (true) and writes it
    // out, in order, once the terminal shows its normal screen again.
    virtual bool keep_output(std::string_view text) {
        (void)text;
        return false;
    }

    // A person sees the graphics screen through it now (an open window
    // showing a graphics mode).  While one does, a program that changed
    // video memory or the DAC is held at its next tick read or keyboard look
    // until present() has shown it, at most once a present_interval_ns()
    // (the longest among the back ends that present).
    virtual bool presents() const { return false; }
    // The shortest time between two presentations this back end wants.
    virtual int64_t present_interval_ns() const { return frame_interval_ns; }
    // Show the screen as it stands now (screen()), at once.
    virtual void present() {}
    // A descriptor that becomes readable when it has events or keys (the X
    // connection, the terminal); -1 for none.  The idle machine sleeps in
    // poll() on these and services the one that woke it at once.
    virtual int wait_descriptor() const { return -1; }
};

// Hands a back end to the machine installed now; it is stopped and destroyed
// when the machine is torn down, or when it is detached.
Backend& attach_backend(std::unique_ptr<Backend> backend);
void detach_backend(Backend& backend);
// The back ends attached now, in the order they were attached.
std::vector<Backend*> attached_backends();

// ---- the BIOS keyboard buffer (character code, scan code) ---------------------
bool push_key(uint8_t ascii, uint8_t scan);
// The keys still waiting in the BIOS buffer dropped and this one put in, so
// that the program's next look takes it (a person's Esc: pc/key_queue.h).
void push_stop_key(uint8_t ascii, uint8_t scan);
bool key_waiting();
uint16_t take_key();          // 0 when none; scan << 8 | ascii
bool keys_exhausted();        // no key is waiting and none can ever come

// The keys (scan code << 8 | character code) that bytes typed in a terminal
// stand for, decoded as the machine decodes a terminal on standard input:
// for a back end that reads the terminal itself.  `carry` holds a character
// that a read cut in two: it is taken first, and what this read leaves cut
// goes back into it.
std::vector<uint16_t> terminal_keys(const uint8_t* bytes, size_t n, std::string& carry);

// ---- the machine's clock as a person drives it -----------------------------------
// Space and `.` never reach the BIOS buffer: a back end calls these instead.
//
// Stop the clock (true) or let it go on from where it stood (false).  The
// tick count stands still while paused, and a program that puts out a new
// picture meanwhile is held at its next tick read or keyboard look.
void pause_clock(bool paused);
// From pause_clock(true) until pause_clock(false) or end_waits_now(), a step
// included.
bool clock_paused();
// While paused: the clock runs ahead (as after end_waits_now) until the
// program has put out one more picture and then reads the tick count or
// looks at the keyboard; there it stands again.  Nothing when not paused.
void step_clock();
// While paused: the picture before the one that stands (the last of the
// loop before the first).  The program only goes forward, so the clock runs
// ahead through the rest of the loop with nothing presented, and stands
// again once the picture numbered one less (set_picture_number) is out.
void step_back_clock();
// A step back is on its way: what the program puts out meanwhile is not for
// a person's eyes.
bool clock_seeking();
// Esc or the window closed, after push_key() of the Esc: a paused clock
// goes on, and runs one tick further on every tick read until the program
// takes a key from the BIOS buffer, so that the wait it is in ends now.
void end_waits_now();

// ---- the text screen as the BIOS keeps it -------------------------------------
// The 25 rows of the colour text buffer at B800:0000 as UTF-8 text, one line
// each with its trailing spaces taken off.
std::string text_screen_text();
// Beeps sounded through the BIOS (character 7) since the machine was made.
uint64_t bell_count();

constexpr uint32_t bda_video_mode = 0x449;
constexpr uint32_t bda_columns = 0x44A;
constexpr uint32_t bda_cursor_pos = 0x450;   // page 0: column, row
constexpr uint32_t bda_cursor_shape = 0x460; // end line, start line
constexpr uint32_t text_buffer = 0xB8000;    // 80 x 25 cells of character, attribute
constexpr int text_columns = 80;
constexpr int text_rows = 25;

// The BIOS mode byte names one of the text modes.
constexpr bool is_text_mode(uint8_t bios_mode) { return bios_mode <= 3 || bios_mode == 7; }

// Code page 437 as Unicode (the glyphs of the PC's character generator,
// control codes included).
char32_t cp437_unicode(uint8_t code);
// The code page 437 character for a Unicode one; 0 when it has none.
uint8_t cp437_for_unicode(char32_t u);

// ---- the graphics screen as a monitor would show it -------------------------
// What the adapter shows now: for back ends, tools and tests.  The picture
// starts at the first byte of video memory (there is no display start other
// than 0); pixel (x, y) is video_memory[y * bytes_per_line + x], a DAC index.
// Every mode the adapter sets fits its memory, so height * bytes_per_line
// never exceeds video_memory_bytes.
struct ScreenView {
    uint8_t bios_mode = 0;  // the byte at 0449h (13h also while a VESA mode is on)
    uint16_t vesa_mode = 0; // the mode 4F02h set; 0 in VGA and text modes
    bool graphics = false;  // false in the text mode: nothing below applies
    int width = 0, height = 0, bytes_per_line = 0;
    const uint8_t* video_memory = nullptr;
    size_t video_memory_bytes = 0;
    uint8_t dac[256][3] = {}; // red, green, blue: 6 bits each, 0 to 63
};
// Valid until the next call into the PC.
ScreenView screen();

// A 6-bit DAC component as the 8-bit intensity a monitor shows
// (base/dac_colour.h), under the name the back ends know.
using base::dac_to_8bit;

// ---- the terminal and standard error ------------------------------------------
// The terminal on standard input as the process takes it raw: one for the
// machine and the back end that reads standard input instead of it.
class RawTerminal;
RawTerminal& standard_input_terminal();
// Ways out that must restore the terminal (normal end, error, signal).
void add_exit_restore(void (*restore)());

// ---- the program's hints for a window (set_window_title, set_picture_area) ----
const std::string& window_title();
// The picture's area of the mode set now, inside the screen; false when the
// program gave none for this mode.
bool picture_area(int& x, int& y, int& width, int& height);
// The number of the picture out now and the length of the loop (0 for
// either: not known), and how many pictures the program has announced so
// far, one number said twice running counted once (the numbers repeat with
// the loop, this does not).
struct PicturePosition {
    int number = 0;
    int count = 0;
    uint64_t announced = 0;
};
PicturePosition picture_position();
// What the program said its pictures are of ("" for nothing).
const std::string& picture_name();

} // namespace pc
