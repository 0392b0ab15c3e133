// The one machine and what its parts hold (pc/machine.cpp makes and tears
// it down).  Only pc/ includes this; each part's functions are in the
// part's own header (pc/clock.h, pc/keyboard.h, pc/dos.h, ...).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/adapter_state.h"
#include "pc/attach.h"
#include "pc/clock_state.h"
#include "pc/config.h"
#include "pc/dos_state.h"
#include "pc/heap_state.h"
#include "pc/hints_state.h"
#include "pc/instruments.h"
#include "pc/keyboard_state.h"

namespace pc {

// BIOS data area offsets not shared with the back ends (segment 0040h, given
// as linear addresses)
constexpr uint32_t bda_rows_minus_one = 0x484;

struct AttachedBackend {
    std::unique_ptr<Backend> backend;
    int64_t due_ns = 0; // monotonic time of its next service
};

struct Machine {
    Config config;
    Instruments instruments;
    uint8_t* low = nullptr;

    Timer timer;
    Keyboard keyboard;
    Dos dos;
    Heap heap;
    Adapter adapter;
    std::vector<AttachedBackend> backends;
    int64_t next_backend_ns = 0; // the earliest due_ns of them
    bool shutting_down = false;

    std::string captured; // standard output, when captured
    std::vector<InterruptRecord> interrupt_log;
    std::vector<PortRecord> port_log;
    // character 7 written through the BIOS: the beeps sounded so far
    uint64_t bells = 0;
    HostHints hints;

    // back ends that can still deliver keys
    int key_producers() const;
    // a back end takes the keys from standard input itself
    bool stdin_owned_by_backend() const;
};

extern Machine* installed_machine;
[[noreturn]] void no_machine();
inline Machine& current_machine() {
    if (!installed_machine) [[unlikely]]
        no_machine();
    return *installed_machine;
}

void write_u16(uint32_t linear, uint16_t v);
void write_u32(uint32_t linear, uint32_t v);
uint16_t read_u16(uint32_t linear);
uint32_t read_u32(uint32_t linear);

} // namespace pc
