// Inside of the PC stand-in: the one machine, its parts, and the hooks
// between them.  Only pc/ and the tests of pc/ include this.
#pragma once

#include <ctime>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pc/adapter_state.h"
#include "pc/attach.h"
#include "pc/pc.h"

namespace pc {

// BIOS data area offsets not shared with the back ends (segment 0040h, given
// as linear addresses)
constexpr uint32_t bda_timer = 0x46C;
constexpr uint32_t bda_midnight = 0x470;
constexpr uint32_t bda_rows_minus_one = 0x484;
constexpr uint32_t bda_kbd_head = 0x41A;
constexpr uint32_t bda_kbd_tail = 0x41C;
constexpr uint32_t bda_kbd_start = 0x41E;
constexpr uint32_t bda_kbd_end = 0x43E;

struct Timer {
    uint64_t reads = 0;
    // the local time of day changes only with the second: converted once a second
    time_t converted_second = -1;
    uint64_t second_of_day = 0;

    // The machine's clock against the time of day, in nanoseconds: behind by
    // the pauses, ahead by the waits ended early.  Taken modulo a day.
    int64_t lag_ns = 0;
    bool paused = false;   // the tick count stands at frozen_ns
    bool stepping = false; // paused, but running until one more picture is out
    bool held = false;     // paused with a picture out: the program stands at its check
    bool hurry = false;    // one tick further on every read, until a key is taken
    int64_t frozen_ns = 0; // the machine's time of day when it stopped

    // Idling: reads of one tick value with nothing else between them.
    uint32_t last_value = 0;
    uint32_t unchanged_reads = 0;
    bool spinning = false; // the reads are a wait loop: sleep between them
    bool activity = false; // a call into the PC other than a tick read came

    // Presentation to the back ends that show the screen to a person.
    int64_t last_present_ns = INT64_MIN / 2;
};

struct Keyboard {
    // bytes that a script or a pipe still holds back, one key taken per poll
    std::deque<uint8_t> pending;
    // the start of a character a terminal sent that its next read completes
    std::string partial_terminal_bytes;
    // keys a terminal delivered at once beyond what the BIOS buffer holds
    std::deque<uint16_t> typed_ahead;
    // a line end of a script or a pipe is one Enter, CR, LF or CR LF
    bool last_byte_was_cr = false;
    bool stdin_is_tty = false;
    bool stdin_raw = false;
    bool stdin_at_end = false;
    bool dos_extended_pending = false; // INT 21h 08h: scan code of an extended key
    uint8_t dos_extended_scan = 0;
};

struct Dos {
    // conventional memory arena for INT 21h 48h: allocated (segment, paragraphs)
    uint16_t arena_start = 0;
    uint16_t arena_end = 0;
    std::vector<std::pair<uint16_t, uint16_t>> blocks;
    // file handles: index is the DOS handle, value the host descriptor
    std::vector<int> handles;
    int64_t bytes_written = 0;
    uint32_t unique_names_made = 0; // INT 21h 5Ah
};

struct Heap {
    std::unordered_map<void*, uint64_t> blocks;
    uint64_t used = 0;
};

struct AttachedBackend {
    std::unique_ptr<Backend> backend;
    int64_t due_ns = 0; // monotonic time of its next service
};

// What the program told a desktop (pc/hints.cpp).
struct HostHints {
    std::string title;
    bool has_area = false;
    int area_x = 0, area_y = 0, area_w = 0, area_h = 0;
    uint8_t area_bios_mode = 0; // the mode the area belongs to
    uint16_t area_vesa_mode = 0;
};

struct Machine {
    Config config;
    uint8_t* low = nullptr;

    Timer timer;
    Keyboard keyboard;
    Dos dos;
    Heap heap;
    Adapter adapter;
    std::vector<AttachedBackend> backends;
    int64_t next_backend_ns = 0; // the earliest due_ns of them
    bool shutting_down = false;

    std::string captured; // standard output, when captured
    std::vector<InterruptRecord> interrupt_log;
    std::vector<PortRecord> port_log;
    // character 7 written through the BIOS: the beeps sounded so far
    uint64_t bells = 0;
    HostHints hints;

    // back ends that can still deliver keys
    int key_producers() const;
    // a back end takes the keys from standard input itself
    bool stdin_owned_by_backend() const;
};

extern Machine* installed_machine;
[[noreturn]] void no_machine();
inline Machine& current_machine() {
    if (!installed_machine) [[unlikely]]
        no_machine();
    return *installed_machine;
}

void write_u16(uint32_t linear, uint16_t v);
void write_u32(uint32_t linear, uint32_t v);
uint16_t read_u16(uint32_t linear);
uint32_t read_u32(uint32_t linear);

// Parts of the machine, each in its own file.
void timer_update();                   // real clock into 0040:006C
// The clock (pc/clock.cpp): the program reads the tick count, or looks at
// the keyboard.  Both are where what it has put out is presented, and where
// a paused machine holds it.
void clock_tick_read();
void clock_keyboard_look();
void clock_key_taken();                // the program took a key from the buffer
// Sleep until `deadline_ns` (monotonic) or until a back end's descriptor
// wakes, servicing back ends as they come due.
void idle_until(int64_t deadline_ns);
int64_t monotonic_ns();
void service_due_backends(Machine& machine);
void recompute_next_backend(Machine& machine);
void keyboard_reset();
void keyboard_poll_sources(bool wait); // stdin or script into the BIOS buffer
void int16(Regs& r);
void int21(Regs& r);
void dos_reset();
void dos_shutdown();
void stdin_keys_start();
void stdin_keys_stop();
int stdin_wake_descriptor(); // -1: the machine does not read a terminal
void stdin_typed_while_idle();
bool dos_stdin_ready();
uint8_t dos_stdin_read();

// Files that DOS made under a made-up name (INT 21h 5Ah) and that nothing
// has renamed or deleted yet: a signal that ends the program removes them.
void remove_on_abnormal_exit(const std::string& host_name);
void keep_on_abnormal_exit(const std::string& host_name);

// Text at the edge of the PC (pc/host_text.cpp).
// The bytes of one UTF-8 character at `bytes`: its length, or 0 when they
// are no UTF-8 (a stray byte), or -1 when `available` bytes are the start of
// a character and more must follow.
int utf8_sequence(const uint8_t* bytes, size_t available, char32_t& code_point);
bool valid_utf8(std::string_view text);
// The code page 437 character for a Unicode one; 0 when it has none.
uint8_t cp437_for_unicode(char32_t u);
// A DOS file name as the host names the file: a valid UTF-8 name as it is,
// any other read as code page 437.
std::string host_file_name(std::string_view dos_name);
// The environment's locale carries UTF-8 (a plain C locale counts).
bool locale_is_utf8();

// The video adapter (pc/adapter.cpp): modes, video memory, windows, DAC, VBE.
void adapter_reset();
void adapter_shutdown();
void adapter_set_bios_mode(uint8_t mode);  // INT 10h AH=00h
void adapter_vbe(Regs& r, bool real_mode); // INT 10h AH=4Fh
void adapter_out(uint16_t port, uint8_t value);
uint8_t adapter_in(uint16_t port);
// Whether video memory, the DAC or the mode changed since the last call
// (the first call after a mode set says yes).  With `watching`, a window is
// compared before every move, so that a bank switch alone is no change.
bool adapter_output_changed();
void adapter_watch_output(bool watching);

// The text screen services of INT 10h (pc/text_screen.cpp): everything but
// AH=00h, 0Fh and 4Fh.
void text_reset(); // the text mode was set: clear, cursor home
void text_int10(Regs& r);

} // namespace pc
