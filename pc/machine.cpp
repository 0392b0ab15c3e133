// Making the machine and tearing it down: the first megabyte, the BIOS data
// area as DOS leaves it, and each part set up and stopped in its order.
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/little_endian.h"
#include "pc/adapter.h"
#include "pc/clock.h"
#include "output/output_file.h"
#include "pc/instruments.h"
#include "pc/dos.h"
#include "pc/exit_cleanup.h"
#include "pc/guarded_memory.h"
#include "pc/keyboard.h"
#include "pc/machine_state.h"
#include "pc/text_screen.h"

namespace pc {

Machine* installed_machine = nullptr;

size_t guard_bytes() { return size_t(sysconf(_SC_PAGESIZE)); }

uint8_t* map_guarded(size_t bytes, int fd) {
    const size_t guard = guard_bytes();
    // the whole stretch reserved inaccessible, then the middle made usable
    void* whole = mmap(nullptr, bytes + 2 * guard, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (whole == MAP_FAILED) return nullptr;
    uint8_t* inside = static_cast<uint8_t*>(whole) + guard;
    void* p = fd >= 0 ? mmap(inside, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0)
                      : mmap(inside, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (p == MAP_FAILED) {
        munmap(whole, bytes + 2 * guard);
        return nullptr;
    }
    return inside;
}

void unmap_guarded(uint8_t* memory, size_t bytes) {
    if (!memory) return;
    // whatever maps these addresses next starts with nothing forbidden
    ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
    const size_t guard = guard_bytes();
    munmap(memory - guard, bytes + 2 * guard);
}

namespace {

constexpr uint32_t graphics_window_end = 0xB0000;
// what is forbidden now, to forbid again after an inspection
bool forbidding = false;
LowSpan forbidden_windows[2];
int forbidden_window_count = 0;

} // namespace

void forbid_above_graphics_window(const LowSpan* windows, int count) {
    uint8_t* low = current_machine().low;
    forbidding = true;
    forbidden_window_count = count < 2 ? count : 2;
    for (int i = 0; i < forbidden_window_count; ++i) forbidden_windows[i] = windows[i];
    ASAN_POISON_MEMORY_REGION(low + graphics_window_end, low_memory_bytes - graphics_window_end);
    for (int i = 0; i < count; ++i)
        if (windows[i].size > 0) ASAN_UNPOISON_MEMORY_REGION(low + windows[i].base, windows[i].size);
    (void)low;
    (void)windows;
    (void)count;
}

void allow_whole_low_memory() {
    forbidding = false;
    uint8_t* low = current_machine().low;
    ASAN_UNPOISON_MEMORY_REGION(low, low_memory_bytes);
    (void)low;
}

std::vector<uint8_t> low_memory_copy() {
    adapter_settle_windows();
    const uint8_t* low = current_machine().low;
    const bool was_forbidding = forbidding;
    LowSpan windows[2] = {forbidden_windows[0], forbidden_windows[1]};
    const int count = forbidden_window_count;
    allow_whole_low_memory();
    std::vector<uint8_t> copy(low, low + low_memory_bytes);
    if (was_forbidding) forbid_above_graphics_window(windows, count);
    return copy;
}

void no_machine() { throw std::logic_error("pc: no machine installed"); }
bool installed() { return installed_machine != nullptr; }

int Machine::key_producers() const {
    int n = 0;
    for (const auto& b : backends) n += b.backend->delivers_keys();
    return n;
}

bool Machine::stdin_owned_by_backend() const {
    for (const auto& b : backends)
        if (b.backend->owns_stdin()) return true;
    return false;
}

void install(const Config& config) { install(config, Instruments{}); }

void install(const Config& config, const Instruments& instruments) {
    shutdown();
    auto machine = std::make_unique<Machine>();
    machine->config = config;
    machine->instruments = instruments;
    machine->low = map_guarded(low_memory_bytes, -1);
    if (!machine->low) throw std::runtime_error("pc: cannot map the first megabyte");
    installed_machine = machine.release();
    // the temporaries of the tools' outputs join the files DOS made, which
    // a signal that ends the program removes
    output::watch_temporaries(remove_on_abnormal_exit, keep_on_abnormal_exit);

    Machine& machine_now = *installed_machine;
    // BIOS data area: an 80 x 25 colour text screen, cursor at the top left
    machine_now.low[bda_video_mode] = config.start_video_mode;
    write_u16(bda_columns, 80);
    machine_now.low[bda_rows_minus_one] = 24;
    write_u16(bda_cursor_shape, 0x0607);
    // the screen as DOS leaves it: blank, in the text mode it was booted in
    if (config.start_video_mode == 3 || config.start_video_mode == 7) text_reset();
    write_u32(bda_timer, instruments.start_tick % ticks_per_day);
    timer_update();

    dos_reset();
    keyboard_reset();
    adapter_reset();
    if (instruments.keys_scripted) add_scripted_keys(instruments.scripted_keys);
    if (config.keys == KeySource::stdin_auto) stdin_keys_start();
}

void shutdown() {
    if (!installed_machine) return;
    Machine& machine = *installed_machine;
    machine.shutting_down = true;
    // the last attached first: each may rely on what was there before it
    while (!machine.backends.empty()) detach_backend(*machine.backends.back().backend);
    stdin_keys_stop();
    adapter_shutdown();
    dos_shutdown();
    unmap_guarded(machine.low, low_memory_bytes);
    release_heap(machine.heap);
    delete installed_machine;
    installed_machine = nullptr;
}

const Config& config() { return current_machine().config; }

uintptr_t extender_low_memory_base() { return reinterpret_cast<uintptr_t>(current_machine().low); }
uint8_t* low_memory() { return current_machine().low; }

void write_u16(uint32_t a, uint16_t v) { put_u16(current_machine().low + a, v); }
void write_u32(uint32_t a, uint32_t v) { put_u32(current_machine().low + a, v); }
uint16_t read_u16(uint32_t a) { return get_u16(current_machine().low + a); }
uint32_t read_u32(uint32_t a) { return get_u32(current_machine().low + a); }

} // namespace pc
