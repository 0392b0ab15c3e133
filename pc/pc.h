// The stand-in for the PC that the two programs were written for: the first
// megabyte, the BIOS data area, the timer, the keyboard, the video adapter,
// DOS and the DOS extender.  The programs reach it only the way they reached
// the real machine: software interrupts with register values, port I/O, and
// reads and writes of the first megabyte through the extender's
// low_memory_base.
//
// Everything is single-threaded.  Hardware "interrupts" (the timer tick, the
// keyboard, the back end showing the screen) are serviced at the boundary:
// every call into the PC lets them catch up first.
//
// A graphics window (A000:0000, the VESA windows) is part of the first
// megabyte like any other: the adapter copies video memory into it when it
// is placed or moved, and back when it moves on, when the text mode
// returns and whenever the screen is looked at (screen()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// Register values of an interrupt call.  The E-registers are 64 bits wide so
// that, as under the extender, a flat address can travel in EDX, ESI or EDI;
// on this host a flat address is simply a host pointer.
struct Regs {
    uint64_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
    uint16_t ds = 0, es = 0;
    bool carry = false;
    bool zero = false; // the zero flag, as INT 16h AH=01h answers it

    uint16_t ax() const { return uint16_t(eax); }
    uint16_t bx() const { return uint16_t(ebx); }
    uint16_t cx() const { return uint16_t(ecx); }
    uint16_t dx() const { return uint16_t(edx); }
    uint8_t al() const { return uint8_t(eax); }
    uint8_t ah() const { return uint8_t(eax >> 8); }
    uint8_t bl() const { return uint8_t(ebx); }
    uint8_t bh() const { return uint8_t(ebx >> 8); }
    uint8_t cl() const { return uint8_t(ecx); }
    uint8_t ch() const { return uint8_t(ecx >> 8); }
    uint8_t dl() const { return uint8_t(edx); }
    uint8_t dh() const { return uint8_t(edx >> 8); }
    void set_ax(uint16_t v) { eax = (eax & ~uint64_t(0xFFFF)) | v; }
    void set_bx(uint16_t v) { ebx = (ebx & ~uint64_t(0xFFFF)) | v; }
    void set_cx(uint16_t v) { ecx = (ecx & ~uint64_t(0xFFFF)) | v; }
    void set_dx(uint16_t v) { edx = (edx & ~uint64_t(0xFFFF)) | v; }
    void set_al(uint8_t v) { eax = (eax & ~uint64_t(0xFF)) | v; }
    void set_ah(uint8_t v) { eax = (eax & ~uint64_t(0xFF00)) | (uint64_t(v) << 8); }
    void set_bl(uint8_t v) { ebx = (ebx & ~uint64_t(0xFF)) | v; }
    void set_bh(uint8_t v) { ebx = (ebx & ~uint64_t(0xFF00)) | (uint64_t(v) << 8); }
    void set_cl(uint8_t v) { ecx = (ecx & ~uint64_t(0xFF)) | v; }
    void set_ch(uint8_t v) { ecx = (ecx & ~uint64_t(0xFF00)) | (uint64_t(v) << 8); }
    void set_dl(uint8_t v) { edx = (edx & ~uint64_t(0xFF)) | v; }
    void set_dh(uint8_t v) { edx = (edx & ~uint64_t(0xFF00)) | (uint64_t(v) << 8); }
};

// One VESA mode as the VESA BIOS of the stand-in offers it.
struct VbeModeSpec {
    uint16_t number = 0;
    uint16_t width = 0, height = 0;
    uint16_t bytes_per_line = 0;   // BytesPerScanLine
    uint8_t win_a_attributes = 0x07; // bit 0 exists, bit 1 readable, bit 2 writeable
    uint8_t win_b_attributes = 0x00;
    uint16_t granularity_kb = 64;
    uint16_t win_size_kb = 64;
    uint16_t win_a_segment = 0xA000;
    uint16_t win_b_segment = 0x0000;
};

// The five 256-colour VESA modes with window A only, 64 KB granularity.
std::vector<VbeModeSpec> standard_vbe_modes();

enum class KeySource {
    none,      // only what a test pushes, or a back end delivers
    scripted,  // Config::scripted_keys, one byte per poll, like a pipe
    stdin_auto // a terminal read raw; a pipe or file byte by byte
};

// Everything a test may want to vary.  The shipped programs use the defaults
// (one ordinary PC); nothing here is read from the environment.
struct Config {
    // conventional memory free for INT 21h 48h, in bytes (640 KB PC, less
    // what DOS and the program itself take)
    uint32_t conventional_free_bytes = 0x90000;
    // extender heap: largest total granted, and largest single request
    uint64_t heap_limit = uint64_t(1) << 30;
    uint64_t heap_max_request = ~uint64_t(0);
    // DOS writes to files fail (short write) once this many bytes have been
    // written in all; negative means never
    int64_t disk_full_after = -1;

    // timer: the real clock (local time since midnight) or one a test drives
    bool driven_clock = false;
    uint32_t start_tick = 0;
    uint32_t ticks_per_read = 0; // driven clock: advance on every tick read
    // real clock: sleep while the program reads an unchanged tick count
    // over and over (off only to measure what idling saves)
    bool idle = true;
    // called on every tick read, with the number of reads so far (tests
    // script time and keys with it)
    std::function<void(uint64_t)> on_tick_read;

    // video adapter
    bool vbe_present = true;
    std::vector<VbeModeSpec> vbe_modes = standard_vbe_modes();
    bool refuse_set_mode = false;  // 4F02h answers failure
    uint32_t video_memory_bytes = 4u << 20;
    uint8_t start_video_mode = 3;

    KeySource keys = KeySource::none;
    std::string scripted_keys;

    // standard output: captured into a string (tests) or written to fd 1
    bool capture_stdout = false;
    // keep a log of every interrupt call (tests)
    bool record_interrupts = false;
    // keep a log of every port write (tests)
    bool record_ports = false;
};

// The configuration the shipped programs use where they run: the keys from
// standard input.  What shows the screens is attached by main() (pc/backend.h).
Config program_config();

// Make a new machine, with no back end; the old one (if any) is torn down
// first.
void install(const Config& config);
// Tear the machine down: back ends stopped, terminal restored.
void shutdown();
bool installed();
const Config& config();

// ---- the extender's view of the first megabyte --------------------------
uintptr_t extender_low_memory_base();
uint8_t* low_memory(); // the same, as a pointer
constexpr uint32_t low_memory_bytes = 0x100000;

// ---- calls into the PC ---------------------------------------------------
// A software interrupt.  10h video, 16h keyboard, 21h DOS and the extender.
void int86(uint8_t number, Regs& regs);
// Real-mode interrupt as the extender runs it for INT 21h AX=2511h: ES:DI and
// the like are real-mode segment:offset pairs.
void int86_real(uint8_t number, Regs& regs);
void outp(uint16_t port, uint8_t value);
uint8_t inp(uint16_t port);
// The program is about to read the tick count at 0040:006C.
void tick_read();
// Let the timer, the keyboard and the back end catch up.
void service();

// ---- the extender's heap -------------------------------------------------
void* heap_alloc(uint64_t bytes);               // nullptr: not granted
void* heap_realloc(void* block, uint64_t bytes); // nullptr: not granted, block kept
void heap_free(void* block);
uint64_t heap_in_use();

// ---- standard output and error --------------------------------------------
void stdout_write(std::string_view text);
void stdout_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string& captured_stdout();
// one-off notes for the user that are not the program's output
void note_stderr(std::string_view text);

// ---- test and back-end access ------------------------------------------------
uint32_t tick_count();          // the count at 0040:006C
void set_tick_count(uint32_t);  // driven clock
void advance_ticks(uint32_t);   // driven clock
constexpr uint32_t ticks_per_day = 0x1800B0;

// the BIOS keyboard buffer (character code, scan code)
bool push_key(uint8_t ascii, uint8_t scan);
bool key_waiting();
uint16_t take_key();          // 0 when none; scan << 8 | ascii
bool keys_exhausted();        // no key is waiting and none can ever come
void add_scripted_keys(std::string_view bytes);

// Thrown where the program waits for a key that can never come (a script or
// pipe at its end, no terminal and no window).
struct InputEnded {};

struct InterruptRecord {
    uint8_t number;
    Regs in;
};
std::vector<InterruptRecord>& interrupt_log();
struct PortRecord {
    uint16_t port;
    uint8_t value;
};
std::vector<PortRecord>& port_log();

// Ways out that must restore the terminal (normal end, error, signal).
void add_exit_restore(void (*restore)());

// ---- the text screen -----------------------------------------------------------
// The 25 rows of the colour text buffer at B800:0000 as UTF-8 text, one line
// each with its trailing spaces taken off.
std::string text_screen_text();
// Beeps sounded through the BIOS (character 7) since the machine was made.
uint64_t bell_count();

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

// A 6-bit DAC component as the 8-bit intensity a monitor shows (0 -> 0,
// 63 -> 255), for every back end and tool that turns the DAC into colours.
constexpr uint8_t dac_to_8bit(uint8_t v) {
    v &= 0x3F;
    return uint8_t(v << 2 | v >> 4);
}

// ---- what a desktop may show beside the screen --------------------------------
// Hints for a back end that shows the screens in a window; nothing the
// program sees changes with them.
// The window's title ("" for the program's name).
void set_window_title(std::string_view title);
// The part of the graphics screen that holds the program's picture, in
// pixels of the mode set now (a window may zoom to it); it holds until
// another mode is set.
void set_picture_area(int x, int y, int width, int height);

} // namespace pc
