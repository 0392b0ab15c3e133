#include "pc/machine.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace pc {

namespace {

std::unique_ptr<Machine> the_machine;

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

void on_fatal_signal(int sig) {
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
        struct sigaction sa {};
        sa.sa_handler = on_fatal_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
    std::atexit(run_restores);
}

int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

Machine& m() {
    if (!the_machine) throw std::logic_error("pc: no machine installed");
    return *the_machine;
}
bool installed() { return bool(the_machine); }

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
    c.display = Display::window;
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
    auto mach = std::make_unique<Machine>();
    mach->cfg = config;
    mach->low_fd = memfd_create("pc-low-memory", MFD_CLOEXEC);
    if (mach->low_fd < 0 || ftruncate(mach->low_fd, low_memory_bytes) != 0)
        throw std::runtime_error("pc: cannot make the first megabyte");
    void* p = mmap(nullptr, low_memory_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, mach->low_fd, 0);
    if (p == MAP_FAILED) throw std::runtime_error("pc: cannot map the first megabyte");
    mach->low = static_cast<uint8_t*>(p);
    the_machine = std::move(mach);

    Machine& mm = *the_machine;
    // BIOS data area: an 80 x 25 colour text screen, cursor at the top left
    mm.low[bda_video_mode] = config.start_video_mode;
    write_u16(bda_columns, 80);
    mm.low[bda_rows_minus_one] = 24;
    write_u16(bda_cursor_shape, 0x0607);
    // the screen as DOS leaves it: blank, in the text mode it was booted in
    if (config.start_video_mode == 3 || config.start_video_mode == 7) text_reset();
    write_u32(bda_timer, config.start_tick % ticks_per_day);
    timer_update();

    dos_reset();
    keyboard_reset();
    adapter_reset();
    // before the keys: the terminal back end may take standard input itself
    if (config.display == Display::terminal) terminal_backend_attach();
    if (config.keys == KeySource::scripted) add_scripted_keys(config.scripted_keys);
    if (config.keys == KeySource::stdin_auto) stdin_keys_start();
}

void shutdown() {
    if (!the_machine) return;
    stdin_keys_stop();
    terminal_backend_detach();
    adapter_shutdown();
    dos_shutdown();
    Machine& mm = *the_machine;
    if (mm.low) munmap(mm.low, low_memory_bytes);
    if (mm.low_fd >= 0) close(mm.low_fd);
    for (auto& [block, size] : mm.heap_blocks) std::free(block);
    the_machine.reset();
}

const Config& config() { return m().cfg; }

uintptr_t extender_low_memory_base() { return reinterpret_cast<uintptr_t>(m().low); }
uint8_t* low_memory() { return m().low; }
int low_memory_fd() { return m().low_fd; }

void write_u16(uint32_t a, uint16_t v) { std::memcpy(m().low + a, &v, 2); }
void write_u32(uint32_t a, uint32_t v) { std::memcpy(m().low + a, &v, 4); }
uint16_t read_u16(uint32_t a) {
    uint16_t v;
    std::memcpy(&v, m().low + a, 2);
    return v;
}
uint32_t read_u32(uint32_t a) {
    uint32_t v;
    std::memcpy(&v, m().low + a, 4);
    return v;
}

// ---- timer -------------------------------------------------------------

void timer_update() {
    Machine& mm = m();
    if (mm.cfg.driven_clock) return;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The local time of day changes only with the second (midnight and
    // daylight-saving changes included), and every call into the PC comes
    // here: the conversion is made once a second, not once a call.
    static time_t converted_second = -1;
    static uint64_t second_of_day = 0;
    time_t now = ts.tv_sec;
    if (now != converted_second) {
        struct tm local {};
        localtime_r(&now, &local);
        second_of_day = uint64_t(local.tm_hour) * 3600 + uint64_t(local.tm_min) * 60 + uint64_t(local.tm_sec);
        converted_second = now;
    }
    uint64_t ns = second_of_day * 1000000000ull + uint64_t(ts.tv_nsec);
    // 1193180 / 65536 ticks a second
    unsigned __int128 t = (unsigned __int128)ns * 1193180u / (65536ull * 1000000000ull);
    uint32_t ticks = uint32_t(t);
    if (ticks >= ticks_per_day) ticks = ticks_per_day - 1;
    uint32_t old = read_u32(bda_timer);
    if (ticks < old) mm.low[bda_midnight] = 1;
    write_u32(bda_timer, ticks);
}

uint32_t tick_count() { return read_u32(bda_timer); }

void set_tick_count(uint32_t t) {
    uint32_t v = t % ticks_per_day;
    if (v < read_u32(bda_timer)) m().low[bda_midnight] = 1;
    write_u32(bda_timer, v);
}
void advance_ticks(uint32_t n) { set_tick_count(uint32_t((uint64_t(tick_count()) + n) % ticks_per_day)); }

void service() {
    Machine& mm = m();
    timer_update();
    if (!mm.backend_hooks.empty()) {
        int64_t now = monotonic_ns();
        if (now - mm.last_backend_ns >= 16'000'000) {
            mm.last_backend_ns = now;
            for (auto hook : mm.backend_hooks) hook();
        }
    }
}

void tick_read() {
    Machine& mm = m();
    ++mm.tick_reads;
    service();
    if (mm.cfg.driven_clock && mm.cfg.ticks_per_read) advance_ticks(mm.cfg.ticks_per_read);
    if (mm.cfg.on_tick_read) mm.cfg.on_tick_read(mm.tick_reads);
}

// ---- interrupts and ports -------------------------------------------------

static void int10(Regs& r, bool real_mode) {
    Machine& mm = m();
    switch (r.ah()) {
    case 0x00: {
        uint8_t mode = r.al() & 0x7F;
        adapter_set_bios_mode(mode);
        for (auto hook : mm.mode_hooks) hook(mode);
        return;
    }
    case 0x0F:
        r.set_al(mm.low[bda_video_mode]);
        r.set_ah(uint8_t(read_u16(bda_columns)));
        r.set_bh(0);
        return;
    case 0x4F: {
        uint8_t before = mm.low[bda_video_mode];
        uint16_t function = r.ax();
        adapter_vbe(r, real_mode);
        if (function == 0x4F02 && r.ax() == 0x004F)
            for (auto hook : mm.mode_hooks) hook(mm.low[bda_video_mode]);
        (void)before;
        return;
    }
    default:
        text_int10(r);
        return;
    }
}

static void dispatch(uint8_t number, Regs& r, bool real_mode) {
    Machine& mm = m();
    if (mm.cfg.record_interrupts) mm.int_log.push_back({number, r});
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
    Machine& mm = m();
    if (mm.cfg.record_ports) mm.port_log.push_back({port, value});
    service();
    adapter_out(port, value);
}

uint8_t inp(uint16_t port) {
    service();
    return adapter_in(port);
}

std::vector<InterruptRecord>& interrupt_log() { return m().int_log; }
std::vector<PortRecord>& port_log() { return m().port_log; }

// ---- heap ------------------------------------------------------------------

void* heap_alloc(uint64_t bytes) {
    Machine& mm = m();
    if (bytes == 0 || bytes > mm.cfg.heap_max_request) return nullptr;
    if (bytes > mm.cfg.heap_limit || mm.heap_used > mm.cfg.heap_limit - bytes) return nullptr;
    if (bytes > SIZE_MAX) return nullptr;
    void* p = std::malloc(size_t(bytes));
    if (!p) return nullptr;
    mm.heap_blocks[p] = bytes;
    mm.heap_used += bytes;
    return p;
}

void* heap_realloc(void* block, uint64_t bytes) {
    if (!block) return heap_alloc(bytes);
    Machine& mm = m();
    auto it = mm.heap_blocks.find(block);
    if (it == mm.heap_blocks.end()) return nullptr;
    uint64_t old = it->second;
    if (bytes == 0 || bytes > mm.cfg.heap_max_request) return nullptr;
    uint64_t others = mm.heap_used - old;
    if (bytes > mm.cfg.heap_limit || others > mm.cfg.heap_limit - bytes) return nullptr;
    void* p = std::realloc(block, size_t(bytes));
    if (!p) return nullptr;
    mm.heap_blocks.erase(it);
    mm.heap_blocks[p] = bytes;
    mm.heap_used = others + bytes;
    return p;
}

void heap_free(void* block) {
    if (!block) return;
    Machine& mm = m();
    auto it = mm.heap_blocks.find(block);
    if (it == mm.heap_blocks.end()) return;
    mm.heap_used -= it->second;
    mm.heap_blocks.erase(it);
    std::free(block);
}

uint64_t heap_in_use() { return m().heap_used; }

// ---- standard output ----------------------------------------------------------

void stdout_write(std::string_view text) {
    Machine& mm = m();
    if (mm.cfg.capture_stdout) {
        mm.captured.append(text);
        return;
    }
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

std::string& captured_stdout() { return m().captured; }

void note_stderr(std::string_view text) {
    if (installed() && m().cfg.capture_stdout) return; // tests keep quiet
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(2, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
}

} // namespace pc
