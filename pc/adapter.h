// Inside of the video adapter, shared with the machine and the tests.
// Only pc/ and tests include this.
#pragma once

#include <cstdint>

#include "pc/adapter_state.h"

namespace pc {

// The default colours a VGA BIOS loads into the DAC when it sets a graphics
// mode: 16 EGA colours, 16 greys, 216 hues in three intensities and three
// saturations, 8 black.
void vga_default_palette(uint8_t dac[256][3]);

// Where a VESA window lies in the first megabyte now and what it shows.
WindowPlacement adapter_window(int window);

} // namespace pc
