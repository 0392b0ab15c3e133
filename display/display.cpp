// Stand-in for the graphics screen until the banked writers exist: the mode
// is chosen from the table and always granted.
#include "display/display_state.h"

#include "pc/pc.h"
#include "player/real_mode.h"

// Picks the first table mode that holds the requested frame and records it, with the centring
// offsets, in the shared display_state. Only mode 13h reaches the BIOS. The pixel, palette and
// bank calls do nothing, and both VESA queries return -2 without touching their buffer.
DisplayState display_state;

void reset_display_state() {
    display_state = DisplayState{0x13, 320, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

int32_t open_graphics_screen(int32_t width, int32_t height) {
    static const struct { int32_t w, h, mode, sw, sh; } table[] = {
        {320, 200, 0x13, 320, 200},   {640, 400, 0x100, 640, 400},  {640, 480, 0x101, 640, 480},
        {800, 600, 0x103, 800, 600},  {1024, 768, 0x105, 1024, 768}, {1280, 1024, 0x107, 1280, 1024}};
    // Rows grow in both dimensions, so the first fit is the smallest: 320 x 240 fails the first
    // row on height and gets 640 x 400, with offsets 160 and 80.
    for (auto& row : table) {
        if (width <= row.w && height <= row.h) {
            display_state.mode = row.mode;
            display_state.screen_width = row.sw;
            display_state.screen_height = row.sh;
            set_video_mode(row.mode);
            display_state.x_offset = (row.sw - width) / 2;
            display_state.y_offset = (row.sh - height) / 2;
            return row.mode;
        }
    }
    // A frame too large for every row leaves display_state as it was.
    return 0;
}

void close_graphics_screen() {}

int32_t set_video_mode(int32_t mode) {
    if (mode == 0x13) {
        pc::Regs r;
        r.set_ax(0x0013);
        pc::int86(0x10, r);
    }
    display_state.active_mode = mode;
    return mode;
}

int32_t vbe_get_controller_info(uint8_t*) { return -2; }
int32_t vbe_get_mode_info(int32_t, uint8_t*) { return -2; }
// A000h:0010h gives low_memory_base + A0010h.
uintptr_t real_to_linear(uint16_t segment, uint32_t offset) {
    return low_memory_base + uintptr_t(segment) * 16 + offset;
}
void put_run(int32_t, int32_t, int32_t, const uint8_t*) {}
void put_frame(const uint8_t*, int32_t, int32_t) {}
void set_palette_entry(int32_t, int32_t, int32_t, int32_t) {}
void write_screen_run(int32_t, int32_t, int32_t, const uint8_t*) {}
void set_write_bank(int32_t) {}
