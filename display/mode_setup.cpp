// Choosing the graphics mode for a frame size, setting it through the VGA
// BIOS or the VESA BIOS, and centring the frame on it.
#include <cstring>

#include "display/display_state.h"
#include "base/little_endian.h"
#include "display/driver_screen.h"
#include "pc/pc.h"
#include "runtime/real_mode.h"

DisplayState display_state;
DriverScreen driver_screen = {0, 0};

namespace {

struct ModeRow {
    int32_t max_width, max_height, mode, screen_width, screen_height;
};

constexpr ModeRow mode_table[] = {
    {320, 200, 0x13, 320, 200},     {640, 400, 0x100, 640, 400},   {640, 480, 0x101, 640, 480},
    {800, 600, 0x103, 800, 600},    {1024, 768, 0x105, 1024, 768}, {1280, 1024, 0x107, 1280, 1024},
};

constexpr uint32_t first_megabyte = 0x100000;

// copies of what the VESA BIOS returned last
uint8_t controller_info[256];
uint8_t mode_info[256];

// The mode list in conventional memory, read in place up to FFFFh.  A list
// that runs to the end of the first megabyte ends there.
bool mode_listed(int32_t mode) {
    uint32_t address = uint32_t(get_u16(controller_info + 0x10)) * 16 + get_u16(controller_info + 0x0E);
    for (; address + 2 <= first_megabyte; address += 2) {
        const uint16_t number = get_u16(reinterpret_cast<const uint8_t*>(low_memory_base + address));
        if (number == 0xFFFF) return false;
        if (number == uint16_t(mode)) return true;
    }
    return false;
}

int32_t vbe_call(uint32_t function, uint16_t mode, uint8_t* destination) {
    // without the block the BIOS would write over the interrupt vectors
    if (real_mode_buffer.segment == 0 || real_mode_buffer.size < 256) return -2;
    uint8_t block[0x12] = {};
    put_u16(block + 0x00, 0x10);
    put_u16(block + 0x02, real_mode_buffer.segment);
    put_u16(block + 0x04, real_mode_buffer.segment);
    put_u32(block + 0x0A, function);
    put_u32(block + 0x0E, 0);
    pc::Regs r;
    r.set_ax(0x2511);
    r.edx = reinterpret_cast<uintptr_t>(block);
    r.edi = 0;
    r.esi = 0;
    if (function == 0x4F01) r.ecx = mode;
    pc::int86(0x21, r);
    std::memcpy(destination, reinterpret_cast<const void*>(real_mode_buffer_address()), 256);
    if (r.al() == 0x4F) return r.ah();
    return -2;
}

const ModeRow* table_row(int32_t mode) {
    for (const auto& row : mode_table)
        if (row.mode == mode) return &row;
    return nullptr;
}

} // namespace

void reset_display_state() {
    display_state = DisplayState{0x13, 320, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    driver_screen = {0, 0};
}

int32_t open_graphics_screen(int32_t width, int32_t height) {
    const ModeRow* chosen = nullptr;
    for (const auto& row : mode_table) {
        if (width <= row.max_width && height <= row.max_height) {
            chosen = &row;
            break;
        }
    }
    if (!chosen) return 0;
    DisplayState& d = display_state;
    d.mode = chosen->mode;
    d.screen_width = chosen->screen_width;
    d.screen_height = chosen->screen_height;
    int32_t set = set_graphics_mode(d.mode);
    // an odd surplus leaves the extra column on the right, the extra line at the bottom
    d.x_offset = (d.screen_width - width) / 2;
    d.y_offset = (d.screen_height - height) / 2;
    return set == d.mode ? d.mode : 0;
}

int32_t set_graphics_mode(int32_t mode) {
    DisplayState& d = display_state;
    d.active_mode = 0;
    driver_screen = {0, 0};
    if (mode == 0x13) {
        pc::Regs r;
        r.set_ax(0x0013);
        pc::int86(0x10, r);
        d.window_base = 0xA0000;
        d.window_number = 0;
        d.current_bank = 0;
        d.bytes_per_line = 320;
        d.window_size = 65536;
        d.active_mode = 0x13;
        driver_screen = {320, 200};
        return 0x13;
    }
    if (vbe_get_controller_info(controller_info) != 0) return 0;
    // the list may lie in the controller block itself: search it before the
    // mode information reuses the buffer
    if (!mode_listed(mode)) return 0;
    if (vbe_get_mode_info(mode, mode_info) != 0) return 0;

    uint8_t win_a_attributes = mode_info[0x02];
    uint8_t win_b_attributes = mode_info[0x03];
    int32_t granularity = get_u16(mode_info + 0x04);
    int32_t win_size = get_u16(mode_info + 0x06);
    int32_t bytes_per_scan_line = get_u16(mode_info + 0x10);
    const ModeRow* row = table_row(mode);
    int32_t columns = row ? row->screen_width : get_u16(mode_info + 0x12);
    int32_t lines = row ? row->screen_height : get_u16(mode_info + 0x14);

    bool a_writeable = win_a_attributes & 0x04;
    bool b_writeable = (win_b_attributes & 0x01) && (win_b_attributes & 0x04);
    int32_t window_base = 0, window_number = 0;
    if (a_writeable) {
        window_base = int32_t(get_u16(mode_info + 0x08)) * 16;
        window_number = 0;
    }
    if (b_writeable) {
        window_base = int32_t(get_u16(mode_info + 0x0A)) * 16;
        window_number = 1;
    }
    // Refused before the mode is set, so that the screen stays as it was:
    // no window to write through, a window of no size or granularity (both
    // are divisors), banks that are not a whole number of positions apart,
    // a window reaching past the first megabyte, or lines shorter than the
    // screen is wide.
    if (!a_writeable && !b_writeable) return 0;
    if (granularity == 0 || win_size == 0 || win_size % granularity != 0) return 0;
    if (uint32_t(window_base) + uint32_t(win_size) * 1024 > first_megabyte) return 0;
    if (bytes_per_scan_line < columns || columns == 0 || lines == 0) return 0;

    pc::Regs r;
    r.set_ax(0x4F02);
    r.set_bx(uint16_t(mode & 0x3FFF)); // clear video memory, banked windows
    pc::int86(0x10, r);
    // AL = 4Fh only says the function exists; a BIOS that refuses the mode
    // answers AH = 01h, and the screen is then not in that mode
    if (r.al() != 0x4F || r.ah() != 0x00) return 0;

    d.bank_step = win_size / granularity;
    d.window_base = window_base;
    d.window_number = window_number;
    d.bytes_per_line = bytes_per_scan_line;
    d.current_bank = -1; // the first write positions the window
    d.window_size = win_size * 1024;
    d.active_mode = mode;
    driver_screen = {columns, lines};
    return mode;
}

int32_t vbe_get_controller_info(uint8_t* destination) { return vbe_call(0x4F00, 0, destination); }

int32_t vbe_get_mode_info(int32_t mode, uint8_t* destination) {
    return vbe_call(0x4F01, uint16_t(mode), destination);
}
