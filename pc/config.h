// Making the machine and what may be varied in it: the programs' main(),
// the back ends, the tools and the tests.  The programs themselves never
// look at it: one ordinary PC is all they know.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {

// One VESA mode as the VESA BIOS of the stand-in offers it.
struct VbeModeSpec {
    uint16_t number = 0;
    uint16_t width = 0, height = 0;
    uint16_t bytes_per_line = 0;   // BytesPerScanLine
    uint8_t win_a_attributes = 0x07; // bit 0 exists, bit 1 readable, bit 2 writeable
    uint8_t win_b_attributes = 0x00;
    uint16_t granularity_kb = 64;
    uint16_t win_size_kb = 64;
    uint16_t win_a_segment = 0xA000;
    uint16_t win_b_segment = 0x0000;
};

// The five 256-colour VESA modes with window A only, 64 KB granularity.
std::vector<VbeModeSpec> standard_vbe_modes();

enum class KeySource {
    none,      // only what a test pushes, or a back end delivers
    stdin_auto // a terminal read raw; a pipe or file byte by byte
};

// The PC itself, as a tool or a test may vary it.  The shipped programs use
// the defaults (one ordinary PC); nothing here is read from the environment.
// What only a test fits to the machine (a driven clock, scripted keys,
// faults, logs) is pc/instruments.h's, through inspect/pc_inspect.h.
struct Config {
    // conventional memory free for INT 21h 48h, in bytes (640 KB PC, less
    // what DOS and the program itself take)
    uint32_t conventional_free_bytes = 0x90000;
    // extender heap: largest total granted, and largest single request
    uint64_t heap_limit = uint64_t(1) << 30;
    uint64_t heap_max_request = ~uint64_t(0);

    // the real clock: sleep while the program reads an unchanged tick count
    // over and over (off only to measure what idling saves)
    bool idle = true;

    // video adapter
    bool vbe_present = true;
    std::vector<VbeModeSpec> vbe_modes = standard_vbe_modes();
    uint32_t video_memory_bytes = 4u << 20;
    uint8_t start_video_mode = 3;

    KeySource keys = KeySource::none;
};

// The configuration the shipped programs use where they run: the keys from
// standard input.  What shows the screens is attached by main() (pc/attach.h).
Config program_config();

// Make a new machine, with no back end; the old one (if any) is torn down
// first.
void install(const Config& config);
// Tear the machine down: back ends stopped, terminal restored.
void shutdown();
bool installed();
const Config& config();

} // namespace pc
