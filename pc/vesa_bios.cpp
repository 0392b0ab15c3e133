// The VESA BIOS of the adapter (INT 10h AH=4Fh): the controller and mode
// information in the records of base/vesa_records.h, setting a mode, and
// moving a window.
#include <cstring>

#include "base/little_endian.h"
#include "base/vesa_records.h"
#include "pc/adapter.h"
#include "pc/adapter_modes.h"
#include "pc/machine_state.h"

namespace pc {

namespace {

// VBE status in AX: AL = 4Fh (function supported), AH = 0 success, 1 failed
constexpr uint16_t vbe_ok = 0x004F;
constexpr uint16_t vbe_failed = 0x014F;
constexpr uint16_t vbe_unsupported = 0x0100;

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
    if (current_machine().instruments.refuse_set_mode || (bx & 0x4000)) return r.set_ax(vbe_failed); // no linear frame buffer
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

} // namespace pc
