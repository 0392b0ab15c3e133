// What the video adapter holds: one of the machine's parts.  Only pc/ and
// tests include this.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/config.h"
#include "pc/pc.h"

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
    std::vector<uint8_t> filled[2];    // with two windows: what each was filled with
    // What the program said it wrote through each window since it was last
    // copied back: one bit for each 64th of the window; `told` once it said
    // so since then.
    bool told[2] = {false, false};
    uint64_t told_blocks[2] = {0, 0};
    // A program that only writes through its one window and tells every
    // write (windows_written_only) has the window written through: each
    // told write goes on into video memory at once (`through`), and a moved
    // window is not filled: `stale` holds the 64ths that do not show video
    // memory yet, copied in only when the machine itself reads the window.
    bool write_only = false;
    bool through[2] = {false, false};
    uint64_t stale[2] = {0, 0};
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
