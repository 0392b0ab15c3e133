// What a test or a tool may fit to the machine to drive it and watch it,
// beyond the ordinary PC that pc::Config describes: a clock it drives,
// scripted keys, faults made to order, standard output kept, and logs of
// the interrupt calls and port writes.  inspect/pc_inspect.h is the face of
// this for the tests, tools, benchmarks and fuzz targets (its TestConfig
// joins a Config and these); no program includes either.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/config.h"
#include "pc/pc.h"

namespace pc {

struct Instruments {
    // timer: the real clock (local time since midnight) or one a test drives
    bool driven_clock = false;
    uint32_t start_tick = 0;
    uint32_t ticks_per_read = 0; // driven clock: advance on every tick read
    // called on every tick read, with the number of reads so far (tests
    // script time and keys with it)
    std::function<void(uint64_t)> on_tick_read;

    // keys as a script types them, one byte per poll, like a pipe
    bool keys_scripted = false;
    std::string scripted_keys;

    // faults: DOS writes to files fail (short write) once this many bytes
    // have been written in all (negative: never); 4F02h answers failure
    int64_t disk_full_after = -1;
    bool refuse_set_mode = false;

    // standard output captured into a string instead of written to fd 1
    bool capture_stdout = false;
    // a log of every interrupt call, and of every port write
    bool record_interrupts = false;
    bool record_ports = false;
};

// A new machine with these instruments fitted (pc::install fits none).
void install(const Config& config, const Instruments& instruments);

// ---- the driven clock -------------------------------------------------------------
void set_tick_count(uint32_t);
void advance_ticks(uint32_t);

// ---- keys as a script types them, one per poll ----------------------------------
void add_scripted_keys(std::string_view bytes);

// ---- standard output, when captured ---------------------------------------------
std::string& captured_stdout();

// ---- the logs: the machine's own records of what the program called ---------
struct InterruptRecord {
    uint8_t number;
    Regs in;
};
std::vector<InterruptRecord>& interrupt_log();
struct PortRecord {
    uint16_t port;
    uint8_t value;
};
std::vector<PortRecord>& port_log();

// ---- the first megabyte as a whole ------------------------------------------------
// A copy of all of it, the part no program may touch while a graphics mode
// is set included (which a sanitizer build would report if read directly).
std::vector<uint8_t> low_memory_copy();

} // namespace pc
