// Helpers of the graphics screen's tests: a PC made to measure, the player's
// real-mode block and display state fresh, and what the BIOS was asked.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "display/display.h"
#include "inspect/pc_inspect.h"
#include "runtime/real_mode.h"

namespace graphics_fixture {

inline pc::TestConfig quiet_pc() {
    pc::TestConfig c;
    c.driven_clock = true;
    c.capture_stdout = true;
    c.record_interrupts = true;
    c.record_ports = true;
    return c;
}

inline pc::VbeModeSpec* mode_spec(pc::TestConfig& c, uint16_t number) {
    for (auto& s : c.vbe_modes)
        if (s.number == number) return &s;
    return nullptr;
}

// The machine, the real-mode block and the display record as the player has them
// just before it opens the screen; the logs start empty.
inline void start(const pc::TestConfig& c) {
    pc::install(c);
    reset_real_mode();
    reset_display();
    ASSERT_NE(alloc_real_mode_buffer(), 0u);
    pc::interrupt_log().clear();
    pc::port_log().clear();
}

// Every call of the video BIOS, direct or through the extender's real-mode
// service, with the registers it was called with.
inline std::vector<pc::Regs> video_calls() {
    std::vector<pc::Regs> calls;
    for (const auto& rec : pc::interrupt_log())
        if (rec.number == 0x10) calls.push_back(rec.in);
    return calls;
}

inline int vbe_calls() {
    int n = 0;
    for (const auto& r : video_calls()) n += r.ah() == 0x4F;
    return n;
}

inline int calls_of(uint16_t ax) {
    int n = 0;
    for (const auto& r : video_calls()) n += r.ax() == ax;
    return n;
}

struct WindowCall {
    uint8_t window;
    uint16_t position;
    bool operator==(const WindowCall&) const = default;
};
inline std::vector<WindowCall> window_calls() {
    std::vector<WindowCall> calls;
    for (const auto& r : video_calls())
        if (r.ax() == 0x4F05 && r.bh() == 0) calls.push_back({r.bl(), r.dx()});
    return calls;
}

inline void PrintTo(const WindowCall& c, std::ostream* os) {
    *os << "{window " << int(c.window) << ", position " << c.position << "}";
}

// Video memory as the monitor sees it.
inline std::vector<uint8_t> video_memory(size_t from, size_t count) {
    pc::ScreenView v = pc::screen();
    EXPECT_TRUE(v.graphics);
    if (!v.graphics || from + count > v.video_memory_bytes) return {};
    return std::vector<uint8_t>(v.video_memory + from, v.video_memory + from + count);
}

inline bool all_zero(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes)
        if (b) return false;
    return true;
}

inline std::vector<uint8_t> ramp(size_t count, uint8_t first = 1) {
    std::vector<uint8_t> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = uint8_t(1 + (first + i * 7) % 255); // never 0
    return v;
}

} // namespace graphics_fixture
