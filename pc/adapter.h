// Inside of the video adapter, shared with the machine and the tests.
// Only pc/ and tests include this.
#pragma once

#include <cstdint>

#include "pc/adapter_state.h"
#include "pc/pc.h"

namespace pc {

// The default colours a VGA BIOS loads into the DAC when it sets a graphics
// mode: 16 EGA colours, 16 greys, 216 hues in three intensities and three
// saturations, 8 black.
void vga_default_palette(uint8_t dac[256][3]);

// Where a VESA window lies in the first megabyte now and what it shows.
WindowPlacement adapter_window(int window);

// The video adapter (pc/adapter.cpp): modes, video memory, windows, DAC, VBE.
void adapter_reset();
void adapter_shutdown();
void adapter_set_bios_mode(uint8_t mode);  // INT 10h AH=00h
void adapter_vbe(Regs& r, bool real_mode); // INT 10h AH=4Fh
void adapter_out(uint16_t port, uint8_t value);
uint8_t adapter_in(uint16_t port);
// Whether video memory, the DAC or the mode changed since the last call
// (the first call after a mode set says yes).  With `watching`, a window is
// compared before every move, so that a bank switch alone is no change.
bool adapter_output_changed();
void adapter_watch_output(bool watching);
// Every window shows its video memory whole again, for a reader of the
// first megabyte that does not go through the adapter.
void adapter_settle_windows();

} // namespace pc
