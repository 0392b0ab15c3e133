// What the video adapter holds: one of the machine's parts.  Only pc/ and
// tests include this.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/config.h"
#include "pc/pc.h"
#include "pc/copy_regime.h"

namespace pc {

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

// The adapter: its video memory, mode, windows and DAC.
struct Adapter {
    int fd = -1;
    uint8_t* vram = nullptr;
    uint32_t bytes = 0;
    bool graphics = false;
    uint16_t vesa_mode = 0;
    VbeModeSpec offered{};
    int width = 0, height = 0, bytes_per_line = 0;
    WindowPlacement win[2];
    std::vector<uint8_t> saved_low[2]; // the low memory under the placed windows
    WindowCopy copy[2];                // how each placed window's writes reach video memory
    // The program only writes through its one window and tells every write
    // (windows_written_only): the window is written through while nobody
    // watches.
    bool write_only = false;
    uint8_t dac[256][3] = {};
    uint8_t write_index = 0, read_index = 0, component = 0;
    bool dac_reading = false;
    uint8_t retrace_toggle = 0;

    // What the screen showed when it was last looked at for changes: the
    // DAC and the low memory of each placed window.  A window moved or a
    // mode set since then counts as a change.
    bool output_changed = true;
    uint8_t dac_seen[256][3] = {};
    std::vector<uint8_t> window_seen[2];
    bool window_seen_valid[2] = {false, false};
    bool watching = false; // compare each window before it moves (a person watches)
};

} // namespace pc
