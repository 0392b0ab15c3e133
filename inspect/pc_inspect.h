// What the tests and the tools look at and drive in the machine beyond what
// a back end sees: the logs of interrupts and port writes, the captured
// standard output, the driven clock, scripted keys.  This folder is on the
// include path of the tests, tools, benchmarks, fuzz targets and back ends
// only (the pc_inspect target): a program layer that includes it does not
// build.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/attach.h"
#include "pc/config.h"
#include "pc/pc.h"
#include "pc/desktop_hints.h"

namespace pc {

// ---- the driven clock (Config::driven_clock) ------------------------------------
void set_tick_count(uint32_t);
void advance_ticks(uint32_t);

// ---- keys as a script types them, one per poll ----------------------------------
void add_scripted_keys(std::string_view bytes);

// ---- standard output, when Config::capture_stdout ---------------------------------
std::string& captured_stdout();

// ---- the logs of Config::record_interrupts and record_ports -----------------------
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
