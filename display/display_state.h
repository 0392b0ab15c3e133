// The graphics screen: mode setup, DisplayState, the banked writers and the
// palette output.
#pragma once

#include <cstdint>

struct DisplayState {
    // screen layer
    int32_t mode;
    int32_t screen_width;
    int32_t screen_height;
    int32_t x_offset;
    int32_t y_offset;
    // driver layer
    int32_t active_mode;
    int32_t bytes_per_line;
    int32_t window_size;
    int32_t window_base;
    int32_t window_number;
    int32_t bank_step;
    int32_t current_bank;
};

extern DisplayState display_state;
// Start values of both layers (a new run).
void reset_display_state();

// screen layer
int32_t open_graphics_screen(int32_t width, int32_t height);
void put_run(int32_t x, int32_t count, int32_t y, const uint8_t* pixels);
void put_frame(const uint8_t* pixels, int32_t width, int32_t height);
void set_palette_entry(int32_t index, int32_t red, int32_t green, int32_t blue);

// driver layer
// Sets a graphics mode (13h, or a VESA mode through the VESA BIOS) and
// the driver layer's geometry for it; the mode, or 0 when refused.
int32_t set_graphics_mode(int32_t mode);
int32_t vbe_get_controller_info(uint8_t* destination);
int32_t vbe_get_mode_info(int32_t mode, uint8_t* destination);
void write_screen_run(int32_t x, int32_t y, int32_t count, const uint8_t* pixels);
void set_write_bank(int32_t bank);
