// Inside of the video adapter, shared with the window back end and tests.
// Only pc/ and tests include this.
#pragma once

#include <cstdint>

namespace pc {

// The default colours a VGA BIOS loads into the DAC when it sets a graphics
// mode: 16 EGA colours, 16 greys, 216 hues in three intensities and three
// saturations, 8 black.
void vga_default_palette(uint8_t dac[256][3]);

// Where a VESA window lies in the first megabyte now and what it shows.
struct WindowPlacement {
    bool present = false;     // the mode has this window (attribute bit 0)
    bool shown = false;       // it has the address to itself (A and B may share one)
    bool placed = false;      // it is laid over low memory now
    uint32_t base = 0;        // real-mode address of the window
    uint32_t size = 0;        // bytes
    uint32_t position = 0;    // in units of the granularity
    uint32_t offset = 0;      // video memory offset shown at base
};
WindowPlacement adapter_window(int window);

} // namespace pc
