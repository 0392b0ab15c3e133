// The graphics screen as the player uses it: the mode for a frame, the
// banked writers, the palette output, and the one record of the screen they
// share.
#pragma once

#include <cstdint>

// The VGA BIOS's 320 x 200 mode with 256 colours; every other mode is a
// VESA one.
constexpr uint16_t mode_13h = 0x13;
constexpr int32_t mode_13h_width = 320;
constexpr int32_t mode_13h_height = 200;

// Two layers, each with its own idea of the screen.  The screen layer is
// what the player asked for and keeps its values when the mode cannot be
// set; the driver layer is what was really set, and is what a run is
// checked against.
struct GraphicsDisplay {
    struct ScreenLayer {
        int32_t mode = mode_13h;
        int32_t width = mode_13h_width;
        int32_t height = mode_13h_height;
        // where the frame's top left corner sits: the frame is centred
        int32_t x_offset = 0;
        int32_t y_offset = 0;
    };
    struct DriverLayer {
        int32_t mode = 0; // 0 while no mode is set
        int32_t columns = 0;
        int32_t lines = 0;
        int32_t bytes_per_line = 0;
        int32_t window_size = 0; // in bytes
        int32_t window_base = 0; // linear address of the window written through
        int32_t window_number = 0; // 0 for window A, 1 for B
        int32_t bank_step = 0; // window positions from one bank to the next
        int32_t current_bank = 0; // -1: the window's position is not known
    };
    ScreenLayer screen;
    DriverLayer driver;
};

extern GraphicsDisplay display;
// Start values of both layers (a new run).
void reset_display();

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
