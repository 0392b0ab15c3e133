// Inside of the PC stand-in: the one machine, its parts, and the hooks
// between them.  Only pc/ and the tests of pc/ include this.
#pragma once

#include <ctime>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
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
};

struct Keyboard {
    // keys that a script or a pipe still holds back, one taken per poll
    std::deque<uint8_t> pending;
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
void keyboard_reset();
void keyboard_poll_sources(bool wait); // stdin or script into the BIOS buffer
void int16(Regs& r);
void int21(Regs& r);
void dos_reset();
void dos_shutdown();
void stdin_keys_start();
void stdin_keys_stop();
bool dos_stdin_ready();
uint8_t dos_stdin_read();

// The video adapter (pc/adapter.cpp): modes, video memory, windows, DAC, VBE.
void adapter_reset();
void adapter_shutdown();
void adapter_set_bios_mode(uint8_t mode);  // INT 10h AH=00h
void adapter_vbe(Regs& r, bool real_mode); // INT 10h AH=4Fh
void adapter_out(uint16_t port, uint8_t value);
uint8_t adapter_in(uint16_t port);

// The text screen services of INT 10h (pc/text_screen.cpp): everything but
// AH=00h, 0Fh and 4Fh.
void text_reset(); // the text mode was set: clear, cursor home
void text_int10(Regs& r);

} // namespace pc
