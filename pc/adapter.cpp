// The video adapter: the text mode, VGA mode 13h and the banked VESA modes
// over a video memory of its own, the windows laid over the first megabyte,
// and what changed since the screen was last looked at.  The VESA BIOS is
// pc/vesa_bios.cpp, the DAC pc/dac.cpp, and how each window's writes reach
// video memory pc/copy_regime.cpp.
//
// Video memory is a memfd of its own.  A window (A000:0000 in mode 13h, the
// VESA windows A and B) is the first megabyte at the window's address: what
// the window shows is copied in when it is placed or moved and copied back
// when it moves on, when the text mode returns, and whenever the screen is
// looked at.  Mapping video memory over the window instead was measured to
// cost more: every bank switch then pays for a remapping and a page fault
// for each page of the window (bench/bench_display.cpp).  A program that
// only writes its one window and tells each write (the player's writers)
// has it written through instead: each write goes on into video memory as
// it is told, and a moved window is filled only when the machine itself
// reads it or someone starts watching.
#include "pc/adapter.h"
#include "pc/adapter_modes.h"
#include "pc/display_hints.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "pc/guarded_memory.h"
#include "pc/machine_state.h"
#include "pc/text_screen.h"

namespace pc {

namespace {

constexpr uint32_t page_bytes = 4096;
constexpr uint32_t vga_window_base = 0xA0000;
constexpr uint32_t vga_window_bytes = 0x10000;
constexpr uint32_t min_video_memory = 0x40000; // what every VGA card has

uint32_t granularity_bytes() { return uint32_t(adapter().offered.granularity_kb) * 1024; }

// ---- windows over the first megabyte -------------------------------------

bool two_windows() {
    const Adapter& card = adapter();
    return card.win[0].placed && card.win[1].placed;
}

uint8_t* window_in_low(const WindowPlacement& p) { return current_machine().low + p.base; }

// The blocks of window w that did not show video memory yet now do.
void settle_window(int w) { adapter().copy[w].settle(); }

// What window w shows now, as the last look at the screen saw it.
void note_window_seen(int w) {
    Adapter& card = adapter();
    const WindowPlacement& p = card.win[w];
    settle_window(w);
    const uint8_t* at = current_machine().low + p.base;
    card.window_seen[w].assign(at, at + p.size);
    card.window_seen_valid[w] = true;
}

// The program wrote through window w since the screen was last looked at.
bool written_since_seen(int w) {
    Adapter& card = adapter();
    const WindowPlacement& p = card.win[w];
    if (!card.window_seen_valid[w] || card.window_seen[w].size() != p.size) return true;
    settle_window(w);
    return std::memcmp(current_machine().low + p.base, card.window_seen[w].data(), p.size) != 0;
}

// Whether a window that is placed or moved now is written through: never
// while someone looks at the screen as it is written (a back end that
// presents draws what video memory holds whenever it likes, and a look at
// the screen takes a write nobody told of there), nor with two windows.
bool write_through() {
    const Adapter& card = adapter();
    if (!card.write_only || two_windows() || card.watching) return false;
    for (const auto& b : current_machine().backends)
        if (b.backend->presents()) return false;
    return true;
}

void fill_window(int w) {
    Adapter& card = adapter();
    const WindowPlacement& p = card.win[w];
    const CopyRegime regime = write_through() ? CopyRegime::through
                              : two_windows() ? CopyRegime::compared
                                              : CopyRegime::whole;
    card.copy[w].fill(window_in_low(p), card.vram + p.offset, p.size, regime);
    if (regime != CopyRegime::through && card.watching) note_window_seen(w);
    else card.window_seen_valid[w] = false;
}

void write_back(int w, bool at_switch) { adapter().copy[w].write_back(at_switch); }

// Video memory up to date with every write through the windows, and the
// windows with video memory.
void sync_windows(bool at_switch = false) {
    for (int w = 0; w < 2; ++w)
        if (adapter().win[w].placed) write_back(w, at_switch);
    if (two_windows())
        for (int w = 0; w < 2; ++w) fill_window(w);
}

void place_windows() {
    Adapter& card = adapter();
    for (int w = 0; w < 2; ++w) {
        WindowPlacement& p = card.win[w];
        if (!p.present || p.placed || !p.shown) continue;
        const uint8_t* at = current_machine().low + p.base;
        card.saved_low[w].assign(at, at + p.size);
        p.placed = true;
    }
    for (int w = 0; w < 2; ++w)
        if (card.win[w].placed) fill_window(w);
}

void remove_windows() {
    Adapter& card = adapter();
    sync_windows();
    for (int w = 0; w < 2; ++w) {
        WindowPlacement& p = card.win[w];
        if (!p.placed) continue;
        std::memcpy(current_machine().low + p.base, card.saved_low[w].data(), p.size);
        card.copy[w] = WindowCopy{};
        card.saved_low[w].clear();
        p.placed = false;
    }
}

bool in_first_megabyte(uint32_t base, uint32_t size) {
    return size > 0 && base < low_memory_bytes && size <= low_memory_bytes - base;
}

// ---- modes ------------------------------------------------------------------

void clear_video_memory() {
    Adapter& card = adapter();
    // dropping the pages zeroes them and costs nothing for 4 MB
    if (ftruncate(card.fd, 0) != 0 || ftruncate(card.fd, card.bytes) != 0)
        throw std::runtime_error("pc: cannot clear video memory");
}

// The windows the mode lays over the first megabyte are all of it above
// A0000h that a program may touch while it is set.
void forbid_outside_windows() {
    Adapter& card = adapter();
    LowSpan spans[2];
    for (int w = 0; w < 2; ++w)
        if (card.win[w].present) spans[w] = {card.win[w].base, card.win[w].size};
    forbid_above_graphics_window(spans, 2);
}

void leave_graphics() {
    allow_whole_low_memory();
    Adapter& card = adapter();
    card.output_changed = true;
    card.window_seen_valid[0] = card.window_seen_valid[1] = false;
    remove_windows();
    card.win[0] = card.win[1] = WindowPlacement{};
    card.graphics = false;
    card.write_only = false;
    card.vesa_mode = 0;
    card.width = card.height = card.bytes_per_line = 0;
}

void set_bda_screen(uint8_t mode, uint16_t columns, uint8_t rows) {
    Machine& machine = current_machine();
    machine.low[bda_video_mode] = mode;
    write_u16(bda_columns, columns);
    machine.low[bda_rows_minus_one] = uint8_t(rows - 1);
    write_u16(bda_cursor_pos, 0);
}

void enter_graphics(int width, int height, int bytes_per_line, bool clear) {
    Adapter& card = adapter();
    card.graphics = true;
    card.width = width;
    card.height = height;
    card.bytes_per_line = bytes_per_line;
    if (clear) clear_video_memory();
    vga_default_palette(card.dac);
    card.component = 0;
}

WindowPlacement window_of(uint8_t attributes, uint16_t segment, uint16_t size_kb) {
    WindowPlacement p;
    p.present = attributes & 0x01;
    p.base = uint32_t(segment) * 16;
    p.size = uint32_t(size_kb) * 1024;
    return p;
}

// The placed window that bytes linear .. linear + count lie in, or -1.
inline int window_holding(uint32_t linear, uint32_t count) {
    const Adapter& card = adapter();
    for (int w = 0; w < 2; ++w) {
        const WindowPlacement& p = card.win[w];
        if (p.placed && linear >= p.base && linear - p.base < p.size && count <= p.size - (linear - p.base)) return w;
    }
    return -1;
}

} // namespace

void set_mode_13h(bool clear) {
    leave_graphics();
    WindowPlacement& a = adapter().win[0];
    a.present = true;
    a.base = vga_window_base;
    a.size = vga_window_bytes;
    a.shown = true;
    enter_graphics(320, 200, 320, clear);
    place_windows();
    set_bda_screen(0x13, 40, 25);
    forbid_outside_windows();
}

const VbeModeSpec* find_mode(uint16_t number) {
    for (const auto& s : current_machine().config.vbe_modes)
        if (s.number == number) return &s;
    return nullptr;
}

// A mode the adapter can show: its lines fit its memory and every window it
// has lies in the first megabyte over video memory that is there.
bool mode_usable(const VbeModeSpec& s) {
    Adapter& card = adapter();
    if (s.width == 0 || s.height == 0 || s.bytes_per_line < s.width) return false;
    if (uint64_t(s.bytes_per_line) * s.height > card.bytes) return false;
    const WindowPlacement w[2] = {window_of(s.win_a_attributes, s.win_a_segment, s.win_size_kb),
                                  window_of(s.win_b_attributes, s.win_b_segment, s.win_size_kb)};
    for (const auto& p : w) {
        if (!p.present) continue;
        if (!in_first_megabyte(p.base, p.size) || p.size > card.bytes) return false;
    }
    return true;
}

void set_vesa_mode(const VbeModeSpec& s, bool clear) {
    Adapter& card = adapter();
    leave_graphics();
    card.offered = s;
    card.vesa_mode = s.number;
    card.win[0] = window_of(s.win_a_attributes, s.win_a_segment, s.win_size_kb);
    card.win[1] = window_of(s.win_b_attributes, s.win_b_segment, s.win_size_kb);
    enter_graphics(s.width, s.height, s.bytes_per_line, clear);
    WindowPlacement& a = card.win[0];
    WindowPlacement& b = card.win[1];
    a.shown = a.present;
    b.shown = b.present;
    if (a.present && b.present && a.base < b.base + b.size && b.base < a.base + a.size) {
        // one address cannot show two places: the window that can be written wins
        if (s.win_b_attributes & 0x04) a.shown = false;
        else b.shown = false;
    }
    place_windows();
    set_bda_screen(0x13, uint16_t(s.width / 8), uint8_t(s.height / 16));
    forbid_outside_windows();
}


void move_window(int w, uint32_t position) {
    Adapter& card = adapter();
    WindowPlacement& p = card.win[w];
    // Unwatched, a bank switch is taken as output: the program moves a
    // window to write through it.
    if (p.placed && (!card.watching || written_since_seen(w))) card.output_changed = true;
    if (p.placed) sync_windows(true);
    p.position = position;
    p.offset = uint32_t(uint64_t(position) * granularity_bytes());
    if (p.placed) fill_window(w);
}

WindowPlacement adapter_window(int window) {
    return (window == 0 || window == 1) ? adapter().win[window] : WindowPlacement{};
}

void adapter_reset() {
    Adapter& card = adapter();
    Machine& machine = current_machine();
    card = Adapter{};
    uint64_t want = machine.config.video_memory_bytes;
    if (want < min_video_memory) want = min_video_memory;
    want = (want + page_bytes - 1) / page_bytes * page_bytes;
    if (want > 0x40000000) want = 0x40000000;
    card.bytes = uint32_t(want);
    card.fd = memfd_create("pc-video-memory", MFD_CLOEXEC);
    if (card.fd < 0 || ftruncate(card.fd, card.bytes) != 0) throw std::runtime_error("pc: cannot make video memory");
    card.vram = map_guarded(card.bytes, card.fd);
    if (!card.vram) throw std::runtime_error("pc: cannot map video memory");
    vga_default_palette(card.dac);
    if (machine.config.start_video_mode == 0x13) set_mode_13h(true);
}

void adapter_shutdown() {
    Adapter& card = adapter();
    // the machine unmaps the whole first megabyte, windows included
    unmap_guarded(card.vram, card.bytes);
    if (card.fd >= 0) close(card.fd);
    card = Adapter{};
}

void adapter_set_bios_mode(uint8_t mode) {
    switch (mode) {
    case 0x03:
    case 0x07:
        leave_graphics();
        set_bda_screen(mode, 80, 25);
        text_reset();
        return;
    case 0x13:
        set_mode_13h(true);
        return;
    default:
        return; // a mode this adapter lacks: the BIOS leaves everything as it was
    }
}

bool adapter_output_changed() {
    Adapter& card = adapter();
    bool changed = card.output_changed;
    card.output_changed = false;
    if (std::memcmp(card.dac, card.dac_seen, sizeof card.dac) != 0) {
        std::memcpy(card.dac_seen, card.dac, sizeof card.dac);
        changed = true;
    }
    for (int w = 0; w < 2; ++w) {
        if (!card.win[w].placed || !written_since_seen(w)) continue;
        note_window_seen(w);
        changed = true;
    }
    return changed;
}

void adapter_watch_output(bool watching) {
    Adapter& card = adapter();
    card.watching = watching;
    if (!watching) return;
    // Someone watching compares the window itself with what was shown: it
    // shows its video memory whole from now on, and what is written into it
    // goes back as any window's does.
    for (auto& copy : card.copy) copy.stop_writing_through();
}

void note_window_write(uint32_t linear, uint32_t count) {
    if (!installed() || count == 0) return;
    const int w = window_holding(linear, count);
    if (w >= 0) adapter().copy[w].tell(linear - adapter().win[w].base, count);
}

void write_window(uint32_t linear, const uint8_t* from, uint32_t count) {
    if (!installed() || count == 0 || linear >= low_memory_bytes || count > low_memory_bytes - linear) return;
    const int w = window_holding(linear, count);
    if (w >= 0) return adapter().copy[w].write(linear - adapter().win[w].base, from, count);
    std::memcpy(current_machine().low + linear, from, count);
}

void windows_written_only() {
    if (!installed()) return;
    Adapter& card = adapter();
    card.write_only = card.graphics;
    for (int w = 0; w < 2; ++w)
        if (card.win[w].placed) card.copy[w].set_written_through(write_through());
}

void adapter_settle_windows() {
    for (int w = 0; w < 2; ++w)
        if (adapter().win[w].placed) settle_window(w);
}

ScreenView screen() {
    ScreenView v;
    if (!installed()) return v;
    Adapter& card = adapter();
    v.bios_mode = current_machine().low[bda_video_mode];
    v.vesa_mode = card.vesa_mode;
    v.graphics = card.graphics;
    std::memcpy(v.dac, card.dac, sizeof v.dac);
    if (!card.graphics) return v;
    sync_windows();
    v.width = card.width;
    v.height = card.height;
    v.bytes_per_line = card.bytes_per_line;
    v.video_memory = card.vram;
    v.video_memory_bytes = card.bytes;
    return v;
}

} // namespace pc
