// Runs of pixels into banked video memory, and palette entries into the DAC.

#include "display/display.h"
#include "pc/display_hints.h"
#include "pc/pc.h"

namespace {

// One block move per run, told to the machine with it (pc::write_window):
// the machine copies back only what was written when the bank moves on, or
// puts a window that is only written straight into video memory.
void copy_pixels(int32_t window_base, int32_t position, const uint8_t* from, int32_t count) {
    if (count > 0) pc::write_window(uint32_t(window_base + position), from, uint32_t(count));
}

} // namespace

void put_run(int32_t x, int32_t count, int32_t y, const uint8_t* pixels) {
    int64_t sx = int64_t(x) + display.screen.x_offset;
    int64_t sy = int64_t(y) + display.screen.y_offset;
    if (sx < 0 || sy < 0 || sx > INT32_MAX || sy > INT32_MAX) return;
    write_screen_run(int32_t(sx), int32_t(sy), count, pixels);
}

void put_frame(const uint8_t* pixels, int32_t width, int32_t height) {
    if (width < 0) return;
    const GraphicsDisplay::DriverLayer& d = display.driver;
    for (int32_t line = 0; line < height; ++line) {
        int64_t y = int64_t(display.screen.y_offset) + line;
        if (y >= d.lines) return; // every further line is off the screen too
        write_screen_run(display.screen.x_offset, int32_t(y), width, pixels + int64_t(line) * width);
    }
}

// A run is refused, not clipped, when it could not be written where it
// belongs: no mode, a negative count, longer than one bank (a run is split
// only once), or not lying within one line of the screen.
void write_screen_run(int32_t x, int32_t y, int32_t count, const uint8_t* pixels) {
    const GraphicsDisplay::DriverLayer& d = display.driver;
    if (d.mode == 0 || d.window_size <= 0) return;
    if (count < 0 || count > d.window_size || x < 0 || y < 0) return;
    if (int64_t(x) + count > d.columns || y >= d.lines) return;
    int64_t offset = int64_t(y) * d.bytes_per_line + x;
    int32_t bank = int32_t(offset / d.window_size);
    int32_t position = int32_t(offset % d.window_size);
    bool split = int64_t(position) + count > d.window_size;
    // a window position is 16 bits wide
    if (d.mode != mode_13h && (int64_t(bank) + (split ? 1 : 0)) * d.bank_step > 0xFFFF) return;
    if (split) {
        int32_t first = d.window_size - position;
        set_write_bank(bank);
        copy_pixels(d.window_base, position, pixels, first);
        bank += 1;
        pixels += first;
        count -= first;
        position = 0;
    }
    set_write_bank(bank);
    copy_pixels(d.window_base, position, pixels, count);
}

void set_write_bank(int32_t bank) {
    GraphicsDisplay::DriverLayer& d = display.driver;
    if (d.mode == mode_13h) return;
    if (bank == d.current_bank) return;
    d.current_bank = bank;
    pc::Regs r;
    r.set_ax(0x4F05);
    r.set_bh(0x00);
    r.set_bl(uint8_t(d.window_number));
    r.set_dx(uint16_t(int64_t(bank) * d.bank_step));
    pc::int86(0x10, r);
}

void set_palette_entry(int32_t index, int32_t red, int32_t green, int32_t blue) {
    // the DAC takes 6 bits: the upper six of each 8-bit intensity
    pc::outp(0x3C8, uint8_t(index));
    pc::outp(0x3C9, uint8_t(red >> 2));
    pc::outp(0x3C9, uint8_t(green >> 2));
    pc::outp(0x3C9, uint8_t(blue >> 2));
}
