// Choosing the graphics mode for a frame size, setting it through the VGA
// BIOS or the VESA BIOS, and centring the frame on it.
#include <cstring>

#include "display/display.h"
#include "base/little_endian.h"
#include "base/vesa_records.h"
#include "pc/display_hints.h"
#include "pc/pc.h"
#include "runtime/real_mode.h"

GraphicsDisplay display;

namespace {

struct ModeRow {
    int32_t max_width, max_height, mode, screen_width, screen_height;
};

constexpr ModeRow mode_table[] = {
    {320, 200, mode_13h, mode_13h_width, mode_13h_height},     {640, 400, 0x100, 640, 400},   {640, 480, 0x101, 640, 480},
    {800, 600, 0x103, 800, 600},    {1024, 768, 0x105, 1024, 768}, {1280, 1024, 0x107, 1280, 1024},
};

constexpr uint32_t first_megabyte = 0x100000;

// copies of what the VESA BIOS returned last
uint8_t controller_info[vesa::record_bytes];
uint8_t mode_info[vesa::record_bytes];

// The mode list in conventional memory, read in place up to FFFFh.  A list
// that runs to the end of the first megabyte ends there.
bool mode_listed(int32_t mode) {
    uint32_t address = uint32_t(get_u16(controller_info + vesa::info::video_mode_ptr_segment)) * 16 +
                       get_u16(controller_info + vesa::info::video_mode_ptr_offset);
    for (; address + 2 <= first_megabyte; address += 2) {
        const uint16_t number = get_u16(reinterpret_cast<const uint8_t*>(low_memory_base + address));
        if (number == vesa::mode_list_end) return false;
        if (number == uint16_t(mode)) return true;
    }
    return false;
}

int32_t vbe_call(uint32_t function, uint16_t mode, uint8_t* destination) {
    // without the block the BIOS would write over the interrupt vectors
    if (real_mode_buffer.segment == 0 || real_mode_buffer.size < vesa::record_bytes) return -2;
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
    std::memcpy(destination, reinterpret_cast<const void*>(real_mode_buffer_address()), vesa::record_bytes);
    if (r.al() == 0x4F) return r.ah();
    return -2;
}

const ModeRow* table_row(int32_t mode) {
    for (const auto& row : mode_table)
        if (row.mode == mode) return &row;
    return nullptr;
}

// Mode 13h through the VGA BIOS: one 64 KB window at A0000h, never moved.
void set_mode_13h(GraphicsDisplay::DriverLayer& d) {
    pc::Regs r;
    r.set_ax(mode_13h); // AH = 00h: set the mode
    pc::int86(0x10, r);
    d = {.mode = mode_13h,
         .columns = mode_13h_width,
         .lines = mode_13h_height,
         .bytes_per_line = mode_13h_width,
         .window_size = 65536,
         .window_base = 0xA0000,
         .window_number = 0,
         .bank_step = 0, // one bank: never moved
         .current_bank = 0};
}

// The driver layer of a banked mode, from its mode information; false for
// one the writers cannot use, which is refused before it is set, so that the
// screen stays as it was.
bool banked_layer(int32_t mode, GraphicsDisplay::DriverLayer& layer) {
    uint8_t win_a_attributes = mode_info[vesa::mode::win_a_attributes];
    uint8_t win_b_attributes = mode_info[vesa::mode::win_b_attributes];
    int32_t granularity = get_u16(mode_info + vesa::mode::win_granularity);
    int32_t win_size = get_u16(mode_info + vesa::mode::win_size);
    int32_t bytes_per_scan_line = get_u16(mode_info + vesa::mode::bytes_per_scanline);
    const ModeRow* row = table_row(mode);
    int32_t columns = row ? row->screen_width : get_u16(mode_info + vesa::mode::x_resolution);
    int32_t lines = row ? row->screen_height : get_u16(mode_info + vesa::mode::y_resolution);

    // window A is taken as there when it can be written; window B must say both
    bool a_writeable = win_a_attributes & vesa::window_writeable;
    bool b_writeable = (win_b_attributes & vesa::window_exists) && (win_b_attributes & vesa::window_writeable);
    int32_t window_base = 0, window_number = 0;
    if (a_writeable) {
        window_base = int32_t(get_u16(mode_info + vesa::mode::win_a_segment)) * 16;
        window_number = 0;
    }
    if (b_writeable) {
        window_base = int32_t(get_u16(mode_info + vesa::mode::win_b_segment)) * 16;
        window_number = 1;
    }
    // Refused: no window to write through, a window of no size or
    // granularity (both are divisors), banks that are not a whole number of
    // positions apart, a window reaching past the first megabyte, or lines
    // shorter than the screen is wide.
    if (!a_writeable && !b_writeable) return false;
    if (granularity == 0 || win_size == 0 || win_size % granularity != 0) return false;
    if (uint32_t(window_base) + uint32_t(win_size) * 1024 > first_megabyte) return false;
    if (bytes_per_scan_line < columns || columns == 0 || lines == 0) return false;
    layer = {.mode = mode,
             .columns = columns,
             .lines = lines,
             .bytes_per_line = bytes_per_scan_line,
             .window_size = win_size * 1024,
             .window_base = window_base,
             .window_number = window_number,
             .bank_step = win_size / granularity,
             .current_bank = -1}; // the first write positions the window
    return true;
}

// 4F02h with video memory cleared and banked windows.
bool set_vesa_mode(int32_t mode) {
    pc::Regs r;
    r.set_ax(0x4F02);
    r.set_bx(uint16_t(mode & 0x3FFF));
    pc::int86(0x10, r);
    // AL = 4Fh only says the function exists; a BIOS that refuses the mode
    // answers AH = 01h, and the screen is then not in that mode
    return r.al() == 0x4F && r.ah() == 0x00;
}

} // namespace

void reset_display() { display = GraphicsDisplay{}; }

int32_t open_graphics_screen(int32_t width, int32_t height) {
    const ModeRow* chosen = nullptr;
    for (const auto& row : mode_table) {
        if (width <= row.max_width && height <= row.max_height) {
            chosen = &row;
            break;
        }
    }
    if (!chosen) return 0;
    GraphicsDisplay::ScreenLayer& s = display.screen;
    s.mode = chosen->mode;
    s.width = chosen->screen_width;
    s.height = chosen->screen_height;
    int32_t set = set_graphics_mode(s.mode);
    // an odd surplus leaves the extra column on the right, the extra line at the bottom
    s.x_offset = (s.width - width) / 2;
    s.y_offset = (s.height - height) / 2;
    return set == s.mode ? s.mode : 0;
}

int32_t set_graphics_mode(int32_t mode) {
    GraphicsDisplay::DriverLayer& d = display.driver;
    // a refused mode leaves no screen to write to
    d.mode = 0;
    d.columns = 0;
    d.lines = 0;
    if (mode == mode_13h) {
        set_mode_13h(d);
    } else {
        if (vbe_get_controller_info(controller_info) != 0) return 0;
        // the list may lie in the controller block itself: search it before
        // the mode information reuses the buffer
        if (!mode_listed(mode)) return 0;
        if (vbe_get_mode_info(mode, mode_info) != 0) return 0;
        GraphicsDisplay::DriverLayer banked;
        if (!banked_layer(mode, banked) || !set_vesa_mode(mode)) return 0;
        d = banked;
    }
    // the writers only write the window, and tell the machine each run
    pc::windows_written_only();
    return mode;
}

int32_t vbe_get_controller_info(uint8_t* destination) { return vbe_call(0x4F00, 0, destination); }

int32_t vbe_get_mode_info(int32_t mode, uint8_t* destination) {
    return vbe_call(0x4F01, uint16_t(mode), destination);
}
