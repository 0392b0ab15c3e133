// The machine's clock at work, on the real clock: what a player waiting at
// its own pace costs with and without idling, how late its pictures go out,
// how often back ends are served while the program waits or stands paused,
// how soon Esc ends a long wait, and how a file that never waits is paced
// when a back end presents every picture.
#include <benchmark/benchmark.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "base/monotonic.h"
#include "flc/frame_delay.h"
#include "pc/attach.h"
#include "inspect/pc_inspect.h"
#include "player/player.h"
#include "player/player_state.h"
#include "tools/sample_animation.h"

namespace {

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string sample_file(int frames, uint32_t speed) {
    std::string path = (std::filesystem::temp_directory_path() / "bench-idle-").string() + std::to_string(getpid()) +
                       "-" + std::to_string(speed) + ".flc";
    auto bytes = make_sample_animation(320, 200, frames, speed);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// The local time of day in nanoseconds, as the machine's clock reads it.
int64_t time_of_day_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return (int64_t(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1'000'000'000 + ts.tv_nsec;
}
int64_t tick_start_ns(int64_t tick) {
    return int64_t((__int128(tick) * flc::TIMER_PERIODS_PER_TICK * 1'000'000'000 + flc::TIMER_HZ - 1) / flc::TIMER_HZ);
}

// A back end that presents and counts, like a window without the window.
struct Counter final : pc::Backend {
    bool presenting = false;
    uint64_t services = 0, presented = 0;
    int64_t esc_at_ns = 0; // monotonic: Esc is typed then
    int64_t esc_sent_ns = 0;
    void service() override {
        ++services;
        if (esc_at_ns && !esc_sent_ns && base::monotonic_ns() >= esc_at_ns) {
            pc::push_key(0x1B, 0x01);
            pc::end_waits_now();
            esc_sent_ns = base::monotonic_ns();
        }
    }
    bool delivers_keys() const override { return true; }
    bool presents() const override { return presenting; }
    void present() override { ++presented; }
};

struct Play {
    int64_t until_ns = 0;
    std::vector<double> late_us;
    int64_t pictures = 0;
};

bool after_picture(void* context) {
    auto* play = static_cast<Play*>(context);
    ++play->pictures;
    if (play->pictures > 1) {
        int64_t late = time_of_day_ns() - tick_start_ns(player.last_display_tick);
        play->late_us.push_back(double(late) / 1000.0);
    }
    return base::monotonic_ns() < play->until_ns;
}

bool open(const std::string& path, bool idle, Counter** counter, int64_t attach = 1) {
    pc::TestConfig config;
    config.capture_stdout = true;
    config.idle = idle;
    pc::install(config);
    if (attach) *counter = static_cast<Counter*>(&pc::attach_backend(std::make_unique<Counter>()));
    return start_player() == 0 && load_animation(path.c_str()) == LoadEnd::ready && open_screen();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// The sample at 220 ms a frame (4 ticks), for three seconds.
void BM_FourTicksAFrame(benchmark::State& state) {
    const bool idle = state.range(0) != 0;
    const std::string path = sample_file(64, 220);
    Counter* counter = nullptr;
    if (!open(path, idle, &counter, 0)) {
        state.SkipWithError("the sample does not load");
        return;
    }
    Play play;
    for (auto _ : state) {
        const double cpu0 = cpu_seconds();
        const int64_t t0 = base::monotonic_ns();
        play.until_ns = t0 + 3'000'000'000;
        PassHooks hooks;
        hooks.after_picture = after_picture;
        hooks.context = &play;
        while (base::monotonic_ns() < play.until_ns) play_pass(hooks);
        const double wall = double(base::monotonic_ns() - t0) / 1e9;
        state.counters["cpu_s_per_s"] = (cpu_seconds() - cpu0) / wall;
    }
    state.counters["pictures"] = double(play.pictures);
    state.counters["late_p50_us"] = percentile(play.late_us, 0.5);
    state.counters["late_p99_us"] = percentile(play.late_us, 0.99);
    state.counters["late_max_us"] = percentile(play.late_us, 1.0);
    pc::shutdown();
    unlink(path.c_str());
}
BENCHMARK(BM_FourTicksAFrame)->ArgName("idle")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Cores kept busy while a benchmark runs, as on a loaded host.
struct BusyCores {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    explicit BusyCores(int n) {
        for (int i = 0; i < n; ++i)
            threads.emplace_back([this] {
                volatile uint64_t x = 0;
                while (!stop.load(std::memory_order_relaxed)) x = x + 1;
            });
    }
    ~BusyCores() {
        stop = true;
        for (auto& t : threads) t.join();
    }
};

// A picture every tick, 1,000 of them, with six cores busy and the timer
// slack that a loaded host's job may inherit (3 ms): how late past its tick
// each picture goes out.  The peer is the same run without idling (the
// machine spinning on the clock).
void BM_LatenessUnderLoad(benchmark::State& state) {
    const bool idle = state.range(0) != 0;
    const std::string path = sample_file(64, 55);
    Counter* counter = nullptr;
    prctl(PR_SET_TIMERSLACK, 3'000'000ul, 0, 0, 0);
    if (!open(path, idle, &counter, 0)) {
        state.SkipWithError("the sample does not load");
        return;
    }
    Play play;
    for (auto _ : state) {
        BusyCores busy(6);
        play.until_ns = INT64_MAX;
        PassHooks hooks;
        hooks.after_picture = [](void* context) {
            after_picture(context);
            return static_cast<Play*>(context)->pictures < 1001;
        };
        hooks.context = &play;
        while (play.pictures < 1001) play_pass(hooks);
    }
    state.counters["pictures"] = double(play.pictures);
    state.counters["late_p99_us"] = percentile(play.late_us, 0.99);
    state.counters["late_max_us"] = percentile(play.late_us, 1.0);
    state.counters["over_2ms"] = double(std::count_if(play.late_us.begin(), play.late_us.end(), [](double us) { return us > 2000; }));
    pc::shutdown();
    unlink(path.c_str());
}
BENCHMARK(BM_LatenessUnderLoad)->ArgName("idle")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// What the margin before a tick must cover: how late an absolute sleep of
// a few milliseconds wakes with the timer slack the machine sets (1 us),
// on an idle host and with six cores busy.
void BM_WakeUpLateness(benchmark::State& state) {
    const int busy_cores = int(state.range(0));
    prctl(PR_SET_TIMERSLACK, 1'000ul, 0, 0, 0);
    std::vector<double> late_us;
    for (auto _ : state) {
        BusyCores busy(busy_cores);
        for (int i = 0; i < 500; ++i) {
            const int64_t due = base::monotonic_ns() + 3'000'000;
            timespec at{time_t(due / 1'000'000'000), long(due % 1'000'000'000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            late_us.push_back(double(base::monotonic_ns() - due) / 1000.0);
        }
    }
    state.counters["wake_late_p50_us"] = percentile(late_us, 0.5);
    state.counters["wake_late_p99_us"] = percentile(late_us, 0.99);
    state.counters["wake_late_max_us"] = percentile(late_us, 1.0);
}
BENCHMARK(BM_WakeUpLateness)->ArgName("busy_cores")->Arg(0)->Arg(6)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A program reading the tick count for a second, with the clock running or
// paused: how often the back end is served, and the CPU it takes.
void BM_ServiceWhileWaiting(benchmark::State& state) {
    const bool paused = state.range(0) != 0;
    pc::install(pc::TestConfig{});
    auto& counter = static_cast<Counter&>(pc::attach_backend(std::make_unique<Counter>()));
    if (paused) pc::pause_clock(true);
    for (auto _ : state) {
        const double cpu0 = cpu_seconds();
        const uint64_t services0 = counter.services;
        const int64_t t0 = base::monotonic_ns();
        while (base::monotonic_ns() - t0 < 1'000'000'000) pc::tick_read();
        const double wall = double(base::monotonic_ns() - t0) / 1e9;
        state.counters["services_per_s"] = double(counter.services - services0) / wall;
        state.counters["cpu_s_per_s"] = (cpu_seconds() - cpu0) / wall;
    }
    pc::shutdown();
}
BENCHMARK(BM_ServiceWhileWaiting)->ArgName("paused")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Esc typed 0.3 s into playing a file of 1 tick, 90 ticks (5 s) and the
// one-minute cap a frame: the time until the pass ends.
void BM_EscToEnd(benchmark::State& state) {
    const uint32_t speed = uint32_t(state.range(0));
    const std::string path = sample_file(8, speed);
    Counter* counter = nullptr;
    if (!open(path, true, &counter)) {
        state.SkipWithError("the sample does not load");
        return;
    }
    for (auto _ : state) {
        counter->esc_at_ns = base::monotonic_ns() + 300'000'000;
        while (play_pass() != PassEnd::stopped) {
        }
        state.counters["esc_to_end_ms"] = double(base::monotonic_ns() - counter->esc_sent_ns) / 1e6;
    }
    pc::shutdown();
    unlink(path.c_str());
}
BENCHMARK(BM_EscToEnd)->ArgName("speed_ms")->Arg(55)->Arg(5000)->Arg(4'000'000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A speed-0 file of 10 frames for two seconds, with nothing shown and with a
// back end that presents every picture: passes a second.
void BM_NeverWaiting(benchmark::State& state) {
    const bool presenting = state.range(0) != 0;
    const std::string path = sample_file(10, 0);
    Counter* counter = nullptr;
    if (!open(path, state.range(1) != 0, &counter)) {
        state.SkipWithError("the sample does not load");
        return;
    }
    counter->presenting = presenting;
    for (auto _ : state) {
        int64_t passes = 0;
        const int64_t t0 = base::monotonic_ns();
        while (base::monotonic_ns() - t0 < 2'000'000'000) {
            play_pass();
            ++passes;
        }
        const double wall = double(base::monotonic_ns() - t0) / 1e9;
        state.counters["passes_per_s"] = double(passes) / wall;
        state.counters["presents_per_s"] = double(counter->presented) / wall;
    }
    pc::shutdown();
    unlink(path.c_str());
}
BENCHMARK(BM_NeverWaiting)->ArgNames({"presenting", "idle"})->Args({0, 0})->Args({0, 1})->Args({1, 1})->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
BENCHMARK_MAIN();
