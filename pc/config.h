// Making the machine and what may be varied in it: the programs' main(),
// the back ends, the tools and the tests.  The programs themselves never
// look at it: one ordinary PC is all they know.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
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
    scripted,  // Config::scripted_keys, one byte per poll, like a pipe
    stdin_auto // a terminal read raw; a pipe or file byte by byte
};

// Everything a test may want to vary.  The shipped programs use the defaults
// (one ordinary PC); nothing here is read from the environment.
struct Config {
    // conventional memory free for INT 21h 48h, in bytes (640 KB PC, less
    // what DOS and the program itself take)
    uint32_t conventional_free_bytes = 0x90000;
    // extender heap: largest total granted, and largest single request
    uint64_t heap_limit = uint64_t(1) << 30;
    uint64_t heap_max_request = ~uint64_t(0);
    // DOS writes to files fail (short write) once this many bytes have been
    // written in all; negative means never
    int64_t disk_full_after = -1;

    // timer: the real clock (local time since midnight) or one a test drives
    bool driven_clock = false;
    uint32_t start_tick = 0;
    uint32_t ticks_per_read = 0; // driven clock: advance on every tick read
    // real clock: sleep while the program reads an unchanged tick count
    // over and over (off only to measure what idling saves)
    bool idle = true;
    // called on every tick read, with the number of reads so far (tests
    // script time and keys with it)
    std::function<void(uint64_t)> on_tick_read;

    // video adapter
    bool vbe_present = true;
    std::vector<VbeModeSpec> vbe_modes = standard_vbe_modes();
    bool refuse_set_mode = false;  // 4F02h answers failure
    uint32_t video_memory_bytes = 4u << 20;
    uint8_t start_video_mode = 3;

    KeySource keys = KeySource::none;
    std::string scripted_keys;

    // standard output: captured into a string (tests) or written to fd 1
    bool capture_stdout = false;
    // keep a log of every interrupt call (tests)
    bool record_interrupts = false;
    // keep a log of every port write (tests)
    bool record_ports = false;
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
