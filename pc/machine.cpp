#include "pc/machine.h"

#include "base/little_endian.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace pc {

Machine* installed_machine = nullptr;

namespace {

constexpr int max_restores = 8;
std::atomic<void (*)()> restores[max_restores];
std::atomic<int> restore_count{0};

void run_restores() {
    int n = restore_count.load();
    for (int i = n - 1; i >= 0; --i) {
        auto fn = restores[i].load();
        if (fn) fn();
    }
}

// The files to remove when a signal ends the program: plain storage that a
// signal handler can read (a slot is in use while its state is 2).
constexpr int max_abnormal_exit_files = 16;
constexpr size_t abnormal_exit_name_bytes = 4096;
char abnormal_exit_names[max_abnormal_exit_files][abnormal_exit_name_bytes];
std::atomic<int> abnormal_exit_state[max_abnormal_exit_files];

void remove_abnormal_exit_files() {
    for (int i = 0; i < max_abnormal_exit_files; ++i)
        if (abnormal_exit_state[i].load() == 2) {
            ::unlink(abnormal_exit_names[i]);
            abnormal_exit_state[i].store(0);
        }
}

void install_signal_handlers();

void on_fatal_signal(int sig) {
    remove_abnormal_exit_files();
    run_restores();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void install_signal_handlers() {
    static bool done = false;
    if (done) return;
    done = true;
    // every signal whose default action ends the program
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGPIPE, SIGALRM,
                    SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF}) {
        // a signal someone else already handles (a test harness's watchdog
        // alarm, say) is theirs: taking it over would turn it into an exit
        struct sigaction was {};
        if (sigaction(sig, nullptr, &was) == 0 && (was.sa_flags & SA_SIGINFO ? was.sa_sigaction != nullptr
                                                                            : was.sa_handler != SIG_DFL))
            continue;
        struct sigaction sa {};
        sa.sa_handler = on_fatal_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
    std::atexit(run_restores);
}

} // namespace

int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void remove_on_abnormal_exit(const std::string& host_name) {
    if (host_name.size() >= abnormal_exit_name_bytes) return;
    install_signal_handlers();
    for (int i = 0; i < max_abnormal_exit_files; ++i) {
        int free_slot = 0;
        if (!abnormal_exit_state[i].compare_exchange_strong(free_slot, 1)) continue;
        std::memcpy(abnormal_exit_names[i], host_name.c_str(), host_name.size() + 1);
        abnormal_exit_state[i].store(2);
        return;
    }
}

void keep_on_abnormal_exit(const std::string& host_name) {
    for (int i = 0; i < max_abnormal_exit_files; ++i) {
        int in_use = 2;
        if (abnormal_exit_state[i].load() == 2 && host_name == abnormal_exit_names[i])
            abnormal_exit_state[i].compare_exchange_strong(in_use, 0);
    }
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

std::vector<VbeModeSpec> standard_vbe_modes() {
    std::vector<VbeModeSpec> modes;
    const struct { uint16_t n, w, h; } table[] = {
        {0x100, 640, 400}, {0x101, 640, 480}, {0x103, 800, 600},
        {0x105, 1024, 768}, {0x107, 1280, 1024}};
    for (auto t : table) {
        VbeModeSpec s;
        s.number = t.n;
        s.width = t.w;
        s.height = t.h;
        s.bytes_per_line = t.w;
        modes.push_back(s);
    }
    return modes;
}

Config program_config() {
    Config c;
    c.keys = KeySource::stdin_auto;
    return c;
}

void add_exit_restore(void (*restore)()) {
    int n = restore_count.load();
    for (int i = 0; i < n; ++i)
        if (restores[i].load() == restore) return;
    if (n >= max_restores) return;
    restores[n].store(restore);
    restore_count.store(n + 1);
    install_signal_handlers();
}

void install(const Config& config) {
    shutdown();
    auto machine = std::make_unique<Machine>();
    machine->config = config;
    void* p = mmap(nullptr, low_memory_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("pc: cannot map the first megabyte");
    machine->low = static_cast<uint8_t*>(p);
    installed_machine = machine.release();

    Machine& machine_now = *installed_machine;
    // BIOS data area: an 80 x 25 colour text screen, cursor at the top left
    machine_now.low[bda_video_mode] = config.start_video_mode;
    write_u16(bda_columns, 80);
    machine_now.low[bda_rows_minus_one] = 24;
    write_u16(bda_cursor_shape, 0x0607);
    // the screen as DOS leaves it: blank, in the text mode it was booted in
    if (config.start_video_mode == 3 || config.start_video_mode == 7) text_reset();
    write_u32(bda_timer, config.start_tick % ticks_per_day);
    timer_update();

    dos_reset();
    keyboard_reset();
    adapter_reset();
    if (config.keys == KeySource::scripted) add_scripted_keys(config.scripted_keys);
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
    if (machine.low) munmap(machine.low, low_memory_bytes);
    for (auto& [block, size] : machine.heap.blocks) std::free(block);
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

// ---- back ends -------------------------------------------------------------

void recompute_next_backend(Machine& machine) {
    int64_t next = INT64_MAX;
    for (const auto& b : machine.backends) next = std::min(next, b.due_ns);
    machine.next_backend_ns = next;
}

Backend& attach_backend(std::unique_ptr<Backend> backend) {
    Machine& machine = current_machine();
    Backend& attached = *backend;
    machine.backends.push_back({std::move(backend), 0});
    machine.next_backend_ns = 0;
    // The back end may take the terminal itself: it finds it as the user left it.
    stdin_keys_stop();
    attached.start();
    if (machine.config.keys == KeySource::stdin_auto) stdin_keys_start();
    return attached;
}

void detach_backend(Backend& backend) {
    Machine& machine = current_machine();
    auto it = std::find_if(machine.backends.begin(), machine.backends.end(),
                           [&](const AttachedBackend& b) { return b.backend.get() == &backend; });
    if (it == machine.backends.end()) return;
    backend.stop();
    bool owned_stdin = backend.owns_stdin();
    machine.backends.erase(it);
    recompute_next_backend(machine);
    if (owned_stdin && !machine.shutting_down && machine.config.keys == KeySource::stdin_auto) stdin_keys_start();
}

std::vector<Backend*> attached_backends() {
    std::vector<Backend*> list;
    if (!installed()) return list;
    for (const auto& b : current_machine().backends) list.push_back(b.backend.get());
    return list;
}

// ---- interrupts and ports -------------------------------------------------

// Every mode set is told, even one the adapter lacks (the BIOS then left
// the mode as it was): a back end compares for itself.
static void tell_mode_changed(Machine& machine) {
    uint8_t bios_mode = machine.low[bda_video_mode];
    uint16_t vesa_mode = machine.adapter.vesa_mode;
    for (size_t i = 0; i < machine.backends.size(); ++i) machine.backends[i].backend->mode_changed(bios_mode, vesa_mode);
}

static void int10(Regs& r, bool real_mode) {
    Machine& machine = current_machine();
    switch (r.ah()) {
    case 0x00:
        adapter_set_bios_mode(r.al() & 0x7F);
        tell_mode_changed(machine);
        return;
    case 0x0F:
        r.set_al(machine.low[bda_video_mode]);
        r.set_ah(uint8_t(read_u16(bda_columns)));
        r.set_bh(0);
        return;
    case 0x4F: {
        uint16_t function = r.ax();
        adapter_vbe(r, real_mode);
        if (function == 0x4F02 && r.ax() == 0x004F) tell_mode_changed(machine);
        return;
    }
    default:
        text_int10(r);
        return;
    }
}

static void dispatch(uint8_t number, Regs& r, bool real_mode) {
    Machine& machine = current_machine();
    if (machine.config.record_interrupts) machine.interrupt_log.push_back({number, r});
    machine.timer.activity = true;
    service();
    switch (number) {
    case 0x10: int10(r, real_mode); break;
    case 0x16: int16(r); break;
    case 0x21: int21(r); break;
    default: break; // an interrupt nobody serves returns with the registers as they were
    }
}

void int86(uint8_t number, Regs& regs) { dispatch(number, regs, false); }
void int86_real(uint8_t number, Regs& regs) { dispatch(number, regs, true); }

void outp(uint16_t port, uint8_t value) {
    Machine& machine = current_machine();
    if (machine.config.record_ports) machine.port_log.push_back({port, value});
    machine.timer.activity = true;
    service();
    adapter_out(port, value);
}

uint8_t inp(uint16_t port) {
    current_machine().timer.activity = true;
    service();
    return adapter_in(port);
}

std::vector<InterruptRecord>& interrupt_log() { return current_machine().interrupt_log; }
std::vector<PortRecord>& port_log() { return current_machine().port_log; }

// ---- heap ------------------------------------------------------------------

void* heap_alloc(uint64_t bytes) {
    Machine& machine = current_machine();
    if (bytes == 0 || bytes > machine.config.heap_max_request) return nullptr;
    if (bytes > machine.config.heap_limit || machine.heap.used > machine.config.heap_limit - bytes) return nullptr;
    if (bytes > SIZE_MAX) return nullptr;
    void* p = std::malloc(size_t(bytes));
    if (!p) return nullptr;
    machine.heap.blocks[p] = bytes;
    machine.heap.used += bytes;
    return p;
}

void* heap_realloc(void* block, uint64_t bytes) {
    if (!block) return heap_alloc(bytes);
    Machine& machine = current_machine();
    auto it = machine.heap.blocks.find(block);
    if (it == machine.heap.blocks.end()) return nullptr;
    uint64_t old = it->second;
    if (bytes == 0 || bytes > machine.config.heap_max_request) return nullptr;
    uint64_t others = machine.heap.used - old;
    if (bytes > machine.config.heap_limit || others > machine.config.heap_limit - bytes) return nullptr;
    void* p = std::realloc(block, size_t(bytes));
    if (!p) return nullptr;
    machine.heap.blocks.erase(it);
    machine.heap.blocks[p] = bytes;
    machine.heap.used = others + bytes;
    return p;
}

void heap_free(void* block) {
    if (!block) return;
    Machine& machine = current_machine();
    auto it = machine.heap.blocks.find(block);
    if (it == machine.heap.blocks.end()) return;
    machine.heap.used -= it->second;
    machine.heap.blocks.erase(it);
    std::free(block);
}

uint64_t heap_in_use() { return current_machine().heap.used; }

// ---- standard output ----------------------------------------------------------

void stdout_write(std::string_view text) {
    Machine& machine = current_machine();
    if (machine.config.capture_stdout) {
        machine.captured.append(text);
        return;
    }
    for (const auto& b : machine.backends)
        if (b.backend->keep_output(text)) return;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(1, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
}

void stdout_printf(const char* format, ...) {
    char small[512];
    va_list ap;
    va_start(ap, format);
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0) {
        va_end(ap2);
        return;
    }
    if (size_t(n) < sizeof small) {
        va_end(ap2);
        stdout_write(std::string_view(small, size_t(n)));
        return;
    }
    std::string big(size_t(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, ap2);
    va_end(ap2);
    big.resize(size_t(n));
    stdout_write(big);
}

std::string& captured_stdout() { return current_machine().captured; }

void note_stderr(std::string_view text) {
    if (installed() && current_machine().config.capture_stdout) return; // tests keep quiet
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(2, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
}

} // namespace pc
