// The programs' view of the stand-in for the PC that the two programs were
// written for: the first megabyte, the BIOS data area, the timer, the
// keyboard, the video adapter, DOS and the DOS extender.  The programs reach it only the way they reached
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
//
// Beside this header: pc/config.h makes the machine, pc/desktop_hints.h takes
// the player's hints for a window, pc/display_hints.h its writers' hints on
// how they use a graphics window, pc/attach.h is the back ends' view, and
// inspect/pc_inspect.h (outside the layers) the tests' and tools'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// ---- standard output -------------------------------------------------------
void stdout_write(std::string_view text);
void stdout_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One-off notes for the user on standard error, outside the program's own
// output (which the tests and scripts read on standard output).
void note_stderr(std::string_view text);
// A name from outside (a file name on the command line) as the program's
// own output shows it: where standard output is a terminal, escaped
// (base/shown_name.h), so that a name's control characters cannot retitle
// or recolour it; to a file or a pipe the bytes as given, which is what a
// script reading the output knows the file by.
std::string stdout_name(std::string_view name);
// The same for a note on standard error: escaped always, as that is read by
// a person.
std::string stderr_name(std::string_view name);

// ---- the timer ------------------------------------------------------------------
uint32_t tick_count(); // the count at 0040:006C
constexpr uint32_t ticks_per_day = 0x1800B0;

// Thrown where the program waits for a key that can never come (a script or
// pipe at its end, no terminal and no window).
struct InputEnded {};

} // namespace pc
