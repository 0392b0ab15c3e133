// Inside of the PC stand-in: the one machine and the hooks between its parts.
// Only pc/ includes this.
#pragma once

#include "pc/pc.h"

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace pc {

// BIOS data area offsets (segment 0040h, given as linear addresses)
constexpr uint32_t bda_video_mode = 0x449;
constexpr uint32_t bda_columns = 0x44A;
constexpr uint32_t bda_cursor_pos = 0x450;   // page 0: column, row
constexpr uint32_t bda_cursor_shape = 0x460; // end line, start line
constexpr uint32_t bda_timer = 0x46C;
constexpr uint32_t bda_midnight = 0x470;
constexpr uint32_t bda_rows_minus_one = 0x484;
constexpr uint32_t bda_kbd_head = 0x41A;
constexpr uint32_t bda_kbd_tail = 0x41C;
constexpr uint32_t bda_kbd_start = 0x41E;
constexpr uint32_t bda_kbd_end = 0x43E;
constexpr uint32_t text_buffer = 0xB8000;

struct Machine {
    Config cfg;
    uint8_t* low = nullptr;
    int low_fd = -1;

    // timer
    uint64_t tick_reads = 0;
    int64_t last_backend_ns = 0;

    // standard output
    std::string captured;

    std::vector<InterruptRecord> int_log;
    std::vector<PortRecord> port_log;

    // extender heap
    std::unordered_map<void*, uint64_t> heap_blocks;
    uint64_t heap_used = 0;

    // conventional memory arena for INT 21h 48h: allocated (segment, paragraphs)
    uint16_t arena_start = 0;
    uint16_t arena_end = 0;
    std::vector<std::pair<uint16_t, uint16_t>> dos_blocks;

    // DOS file handles: index is the DOS handle, value the host descriptor
    std::vector<int> handles;
    int64_t bytes_written = 0;

    // keys that a script or a pipe still holds back, one taken per poll
    std::deque<uint8_t> pending_keys;
    bool stdin_is_tty = false;
    bool stdin_raw = false;
    bool stdin_at_end = false;
    bool dos_extended_pending = false; // INT 21h 08h: scan code of an extended key
    uint8_t dos_extended_scan = 0;

    // back ends, each called at most about 60 times a second from service()
    std::vector<void (*)()> backend_hooks;
    // told about every change of the BIOS video mode
    std::vector<void (*)(uint8_t mode)> mode_hooks;
    // the terminal back end takes the keys from standard input itself
    bool terminal_owns_stdin = false;
    // back ends that can still deliver keys (an open window, a terminal)
    int key_producers = 0;
    // called while a wait for a key (INT 16h AH=00h) finds none: a back end
    // shows the screen and may block briefly for its own input
    std::vector<void (*)()> key_wait_hooks;
    // character 7 written through the BIOS: the beeps sounded so far
    uint64_t bells = 0;
};

Machine& m();
bool installed();

void write_u16(uint32_t linear, uint16_t v);
void write_u32(uint32_t linear, uint32_t v);
uint16_t read_u16(uint32_t linear);
uint32_t read_u32(uint32_t linear);

// Parts of the machine, each in its own file.
void timer_update();                // real clock into 0040:006C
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
void adapter_set_bios_mode(uint8_t mode);       // INT 10h AH=00h
void adapter_vbe(Regs& r, bool real_mode);      // INT 10h AH=4Fh
void adapter_out(uint16_t port, uint8_t value);
uint8_t adapter_in(uint16_t port);

// The text screen services of INT 10h (pc/text_screen.cpp): everything but
// AH=00h, 0Fh and 4Fh.
void text_reset();        // the text mode was set: clear, cursor home
void text_int10(Regs& r);
// Code page 437 as Unicode (the glyphs of the PC's character generator,
// control codes included).
char32_t cp437_unicode(uint8_t code);

// The terminal back end (pc/terminal_backend.cpp), for Display::terminal.
void terminal_backend_attach();
void terminal_backend_detach();

} // namespace pc
