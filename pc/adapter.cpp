// The video adapter: the text mode, VGA mode 13h and the banked VESA modes
// over a video memory of its own, the VESA BIOS, and the VGA DAC.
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

#include "base/little_endian.h"
#include "base/vesa_records.h"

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

// VBE status in AX: AL = 4Fh (function supported), AH = 0 success, 1 failed
constexpr uint16_t vbe_ok = 0x004F;
constexpr uint16_t vbe_failed = 0x014F;
constexpr uint16_t vbe_unsupported = 0x0100;

Adapter& adapter() { return current_machine().adapter; }

uint32_t granularity_bytes() { return uint32_t(adapter().offered.granularity_kb) * 1024; }

// ---- windows over the first megabyte -------------------------------------

bool two_windows() {
    const Adapter& card = adapter();
    return card.win[0].placed && card.win[1].placed;
}

uint32_t told_block_bytes(uint32_t window_size) { return (window_size + 63) / 64; }

// Every 64th of a window of `size` bytes.
uint64_t all_blocks(uint32_t size) {
    const uint32_t count = (size + told_block_bytes(size) - 1) / told_block_bytes(size);
    return count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
}

// f(lo, hi) for each stretch of set blocks of window w, in bytes.
template <typename F> void for_each_stretch(const WindowPlacement& p, uint64_t blocks, F f) {
    const uint32_t block = told_block_bytes(p.size);
    while (blocks != 0) {
        int first = std::countr_zero(blocks);
        int run = std::countr_one(blocks >> first);
        blocks = run + first >= 64 ? 0 : blocks & ~(((uint64_t(1) << run) - 1) << first);
        f(uint32_t(first) * block, uint32_t(std::min<uint64_t>(uint64_t(first + run) * block, p.size)));
    }
}

// The blocks of window w that did not show video memory yet now do.
void settle_window(int w) {
    Adapter& card = adapter();
    const WindowPlacement& p = card.win[w];
    uint8_t* low = current_machine().low + p.base;
    const uint8_t* vram = card.vram + p.offset;
    for_each_stretch(p, card.stale[w], [&](uint32_t lo, uint32_t hi) { std::memcpy(low + lo, vram + lo, hi - lo); });
    card.stale[w] = 0;
}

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
    card.told[w] = false;
    card.told_blocks[w] = 0;
    // A 640 x 480 picture moves the window five times, and copying each new
    // bank in whole and the written blocks back out was more than a third of
    // a pass: for a program that never reads the window, what it writes goes
    // on into video memory as it tells of it, and the window is not filled.
    card.through[w] = write_through();
    if (card.through[w]) {
        card.stale[w] = all_blocks(p.size);
        card.window_seen_valid[w] = false;
        return;
    }
    card.stale[w] = 0;
    std::memcpy(current_machine().low + p.base, card.vram + p.offset, p.size);
    if (two_windows()) card.filled[w].assign(current_machine().low + p.base, current_machine().low + p.base + p.size);
    if (card.watching) note_window_seen(w);
    else card.window_seen_valid[w] = false;
}

// Bytes lo to hi of window w into the video memory it shows.
void copy_back(int w, uint32_t lo, uint32_t hi) {
    Adapter& card = adapter();
    const WindowPlacement& p = card.win[w];
    const uint8_t* low = current_machine().low + p.base;
    uint8_t* vram = card.vram + p.offset;
    if (!two_windows()) {
        std::memcpy(vram + lo, low + lo, hi - lo);
        return;
    }
    // Two windows may show the same video memory: only what was written
    // through this one since it was filled goes back, so that the other's
    // writes survive.
    const uint8_t* was = card.filled[w].data();
    for (uint32_t i = lo; i < hi; ++i)
        if (low[i] != was[i]) vram[i] = low[i];
}

// At a bank switch only what the program told of goes back; any other copy
// back (a look at the screen, the text mode) takes the whole window, so that
// a write nobody told of since the last one is never lost there.
void write_back(int w, bool at_switch) {
    Adapter& card = adapter();
    const WindowPlacement& p = card.win[w];
    // A 640 x 480 pass switches banks four or five times a picture, and
    // copying the whole window back each time was a third of it while a
    // delta frame writes a few lines: what the program told of goes back,
    // a stretch of blocks at a time.
    const bool told = card.told[w];
    const uint64_t blocks = card.told_blocks[w];
    card.told[w] = false;
    card.told_blocks[w] = 0;
    // a window written through has put every write into video memory already
    if (card.through[w]) return;
    if (!at_switch || !told) return copy_back(w, 0, p.size);
    for_each_stretch(p, blocks, [&](uint32_t lo, uint32_t hi) { copy_back(w, lo, hi); });
}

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
        card.stale[w] = 0;
        card.through[w] = false;
        card.saved_low[w].clear();
        card.filled[w].clear();
        p.placed = false;
    }
}

bool in_first_megabyte(uint32_t base, uint32_t size) {
    return size > 0 && base < low_memory_bytes && size <= low_memory_bytes - base;
}

// A window may only show video memory that is there.
bool position_fits(const WindowPlacement& p, uint64_t position) {
    uint64_t offset = position * granularity_bytes();
    return offset + p.size <= adapter().bytes;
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

WindowPlacement window_of(uint8_t attributes, uint16_t segment, uint16_t size_kb) {
    WindowPlacement p;
    p.present = attributes & 0x01;
    p.base = uint32_t(segment) * 16;
    p.size = uint32_t(size_kb) * 1024;
    return p;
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

// ---- the VESA BIOS -------------------------------------------------------------

// The buffer at ES:DI: a real-mode address, or from protected mode a flat
// address that must lie in the first megabyte.  256 bytes must fit.
bool vbe_buffer(const Regs& r, bool real_mode, uint32_t& linear) {
    uint64_t a;
    if (real_mode) {
        a = uint64_t(r.es) * 16 + uint16_t(r.edi);
    } else {
        uintptr_t low = reinterpret_cast<uintptr_t>(current_machine().low);
        if (r.edi < low) return false;
        a = r.edi - low;
    }
    if (a > low_memory_bytes - 256) return false;
    linear = uint32_t(a);
    return true;
}

constexpr uint32_t info_mode_list = vesa::info::reserved;
constexpr uint32_t info_oem_string = 0xE0;
constexpr char oem_string[] = "Banked VGA";

void vbe_controller_info(Regs& r, bool real_mode) {
    uint32_t at;
    if (!vbe_buffer(r, real_mode, at)) return r.set_ax(vbe_failed);
    uint8_t* b = current_machine().low + at;
    std::memset(b, 0, vesa::record_bytes);
    std::memcpy(b + vesa::info::signature, "VESA", 4);
    put_u16(b + vesa::info::version, 0x0200);
    uint16_t seg = uint16_t(at >> 4), off = uint16_t(at & 0x0F);
    put_u16(b + vesa::info::oem_string_offset, uint16_t(off + info_oem_string));
    put_u16(b + vesa::info::oem_string_segment, seg);
    std::memcpy(b + info_oem_string, oem_string, sizeof oem_string);
    put_u32(b + vesa::info::capabilities, 0); // a 6-bit DAC, VGA compatible
    // the list in the block's reserved area, as VBE 2.0 BIOSes keep it
    put_u16(b + vesa::info::video_mode_ptr_offset, uint16_t(off + info_mode_list));
    put_u16(b + vesa::info::video_mode_ptr_segment, seg);
    uint32_t p = info_mode_list;
    for (const auto& s : current_machine().config.vbe_modes) {
        if (p + 4 > info_oem_string) break;
        put_u16(b + p, s.number);
        p += 2;
    }
    put_u16(b + p, vesa::mode_list_end);
    uint32_t blocks = adapter().bytes / 0x10000;
    put_u16(b + vesa::info::total_memory, uint16_t(blocks > 0xFFFF ? 0xFFFF : blocks));
    r.set_ax(vbe_ok);
}

void vbe_mode_info(Regs& r, bool real_mode) {
    const VbeModeSpec* s = find_mode(r.cx() & 0x3FFF);
    uint32_t at;
    if (!s || !vbe_buffer(r, real_mode, at)) return r.set_ax(vbe_failed);
    uint8_t* b = current_machine().low + at;
    std::memset(b, 0, vesa::record_bytes);
    namespace m = vesa::mode;
    // supported (if it fits), optional information, colour, graphics
    put_u16(b + m::mode_attributes, uint16_t(mode_usable(*s) ? 0x1B : 0x1A));
    b[m::win_a_attributes] = s->win_a_attributes;
    b[m::win_b_attributes] = s->win_b_attributes;
    put_u16(b + m::win_granularity, s->granularity_kb);
    put_u16(b + m::win_size, s->win_size_kb);
    put_u16(b + m::win_a_segment, s->win_a_segment);
    put_u16(b + m::win_b_segment, s->win_b_segment);
    put_u32(b + m::win_func_ptr, 0); // no far-call window function: use 4F05h
    put_u16(b + m::bytes_per_scanline, s->bytes_per_line);
    put_u16(b + m::x_resolution, s->width);
    put_u16(b + m::y_resolution, s->height);
    b[m::x_char_size] = 8;
    b[m::y_char_size] = 16;
    b[m::number_of_planes] = 1;
    b[m::bits_per_pixel] = 8;
    b[m::number_of_banks] = 1;
    b[m::memory_model] = 4; // packed pixel
    b[m::bank_size] = 0;
    uint64_t picture = uint64_t(s->bytes_per_line) * s->height;
    uint64_t pages = picture ? adapter().bytes / picture : 0;
    b[m::number_of_image_pages] = uint8_t(pages == 0 ? 0 : (pages - 1 > 255 ? 255 : pages - 1));
    b[m::reserved_page] = 1;
    r.set_ax(vbe_ok);
}

void vbe_set_mode(Regs& r) {
    uint16_t bx = r.bx();
    bool clear = !(bx & 0x8000);
    uint16_t number = bx & 0x01FF;
    if (current_machine().config.refuse_set_mode || (bx & 0x4000)) return r.set_ax(vbe_failed); // no linear frame buffer
    if (number < 0x100) {
        if (number == 0x13) {
            set_mode_13h(clear);
        } else if (number == 3 || number == 7) {
            adapter_set_bios_mode(uint8_t(number));
        } else {
            return r.set_ax(vbe_failed);
        }
        return r.set_ax(vbe_ok);
    }
    const VbeModeSpec* s = find_mode(number);
    if (!s || !mode_usable(*s)) return r.set_ax(vbe_failed);
    set_vesa_mode(*s, clear);
    r.set_ax(vbe_ok);
}

void vbe_window_control(Regs& r) {
    Adapter& card = adapter();
    uint8_t w = r.bl();
    if (card.vesa_mode == 0 || w > 1 || !card.win[w].present) return r.set_ax(vbe_failed);
    switch (r.bh()) {
    case 0x00:
        if (!position_fits(card.win[w], r.dx())) return r.set_ax(vbe_failed);
        move_window(w, r.dx());
        return r.set_ax(vbe_ok);
    case 0x01:
        r.set_dx(uint16_t(card.win[w].position));
        return r.set_ax(vbe_ok);
    default:
        return r.set_ax(vbe_failed);
    }
}

} // namespace

void vga_default_palette(uint8_t dac[256][3]) {
    static const uint8_t ega[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static const uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    // levels from the darkest to the brightest component, per intensity and saturation
    static const uint8_t levels[3][3][5] = {
        {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}},
        {{0, 7, 14, 21, 28}, {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28}},
        {{0, 4, 8, 12, 16}, {8, 10, 12, 14, 16}, {11, 12, 13, 15, 16}}};
    // the hue wheel from blue through magenta, red, yellow, green and cyan,
    // as indices into a level row (red, green, blue)
    static const uint8_t wheel[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
    std::memcpy(dac, ega, sizeof ega);
    for (int i = 0; i < 16; ++i) dac[16 + i][0] = dac[16 + i][1] = dac[16 + i][2] = greys[i];
    int n = 32;
    for (const auto& intensity : levels)
        for (const auto& row : intensity)
            for (const auto& hue : wheel) {
                for (int c = 0; c < 3; ++c) dac[n][c] = row[hue[c]];
                ++n;
            }
    for (; n < 256; ++n) dac[n][0] = dac[n][1] = dac[n][2] = 0;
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

void adapter_vbe(Regs& r, bool real_mode) {
    Adapter& card = adapter();
    if (!current_machine().config.vbe_present) return; // a plain VGA BIOS leaves AX as it was
    switch (r.al()) {
    case 0x00: return vbe_controller_info(r, real_mode);
    case 0x01: return vbe_mode_info(r, real_mode);
    case 0x02: return vbe_set_mode(r);
    case 0x03:
        r.set_bx(card.vesa_mode ? card.vesa_mode : current_machine().low[bda_video_mode]);
        return r.set_ax(vbe_ok);
    case 0x05: return vbe_window_control(r);
    default: return r.set_ax(vbe_unsupported);
    }
}

void adapter_out(uint16_t port, uint8_t value) {
    Adapter& card = adapter();
    switch (port) {
    case 0x3C7:
        card.read_index = value;
        card.component = 0;
        card.dac_reading = true;
        return;
    case 0x3C8:
        card.write_index = value;
        card.component = 0;
        card.dac_reading = false;
        return;
    case 0x3C9:
        card.dac[card.write_index][card.component] = value & 0x3F;
        if (++card.component == 3) {
            card.component = 0;
            ++card.write_index; // wraps after 255
        }
        return;
    default:
        return;
    }
}

uint8_t adapter_in(uint16_t port) {
    Adapter& card = adapter();
    switch (port) {
    case 0x3C7: return card.dac_reading ? 0x03 : 0x00;
    case 0x3C8: return card.write_index;
    case 0x3C9: {
        uint8_t v = card.dac[card.read_index][card.component];
        if (++card.component == 3) {
            card.component = 0;
            ++card.read_index;
        }
        return v;
    }
    case 0x3DA:
        // input status: retrace and display-enable flip on every read, so a
        // wait for either always ends
        card.retrace_toggle ^= 0x09;
        return card.retrace_toggle;
    default:
        return 0xFF;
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
    for (int w = 0; w < 2; ++w) {
        if (!card.through[w]) continue;
        settle_window(w);
        card.through[w] = false;
    }
}

void note_window_write(uint32_t linear, uint32_t count) {
    if (!installed() || count == 0) return;
    Adapter& card = adapter();
    for (int w = 0; w < 2; ++w) {
        const WindowPlacement& p = card.win[w];
        if (!p.placed || linear < p.base || linear - p.base > p.size || count > p.size - (linear - p.base)) continue;
        if (card.through[w]) {
            std::memcpy(card.vram + p.offset + (linear - p.base), current_machine().low + linear, count);
            return;
        }
        const uint32_t block = told_block_bytes(p.size);
        const uint32_t first = (linear - p.base) / block, last = (linear - p.base + count - 1) / block;
        const uint64_t upto = last >= 63 ? ~uint64_t(0) : (uint64_t(1) << (last + 1)) - 1;
        card.told_blocks[w] |= upto & ~((uint64_t(1) << first) - 1);
        card.told[w] = true;
        return;
    }
}

void write_window(uint32_t linear, const uint8_t* from, uint32_t count) {
    if (!installed() || count == 0 || linear >= low_memory_bytes || count > low_memory_bytes - linear) return;
    Adapter& card = adapter();
    for (int w = 0; w < 2; ++w) {
        const WindowPlacement& p = card.win[w];
        if (!p.placed || !card.through[w] || linear < p.base || linear - p.base >= p.size || count > p.size - (linear - p.base)) continue;
        // straight into video memory; the window's bytes there are filled
        // when the machine reads them
        const uint32_t lo = linear - p.base;
        std::memcpy(card.vram + p.offset + lo, from, count);
        const uint32_t block = told_block_bytes(p.size);
        const uint32_t first = lo / block, last = (lo + count - 1) / block;
        const uint64_t upto = last >= 63 ? ~uint64_t(0) : (uint64_t(1) << (last + 1)) - 1;
        card.stale[w] |= upto & ~((uint64_t(1) << first) - 1);
        return;
    }
    std::memcpy(current_machine().low + linear, from, count);
    note_window_write(linear, count);
}

void windows_written_only() {
    if (!installed()) return;
    Adapter& card = adapter();
    card.write_only = card.graphics;
    for (int w = 0; w < 2; ++w)
        if (card.win[w].placed) card.through[w] = write_through();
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
