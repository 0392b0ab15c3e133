// One playback pass of the sample animation, from the file in memory and
// from disk, with no wait between pictures: what the passes themselves and
// the disk reads cost on top of decoding and the screen.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "inspect/pc_inspect.h"
#include "player/player.h"
#include "tools/sample_animation.h"

namespace {

std::string sample_file(int width, int height) {
    std::string path = (std::filesystem::temp_directory_path() / "bench-passes-").string() + std::to_string(getpid()) + "-" + std::to_string(width) + ".flc";
    auto bytes = make_sample_animation(width, height, 32);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

void play_passes(benchmark::State& state, bool from_disk) {
    const int width = int(state.range(0)), height = width == 320 ? 200 : 480;
    const std::string path = sample_file(width, height);
    pc::TestConfig config;
    config.driven_clock = true;
    config.ticks_per_read = 1;
    config.capture_stdout = true;
    pc::install(config);
    bool loaded = start_player() == 0;
    player.disk_mode = from_disk;
    if (!loaded || load_animation(path.c_str()) != LoadEnd::ready || !open_screen()) {
        state.SkipWithError("the sample does not load");
        return;
    }
    player.frame_delay = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        PassEnd a = play_pass();
        benchmark::DoNotOptimize(a);
        frames += 33; // 32 pictures and the ring frame
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    pc::shutdown();
    unlink(path.c_str());
}

void BM_MemoryPass(benchmark::State& state) { play_passes(state, false); }
void BM_DiskPass(benchmark::State& state) { play_passes(state, true); }

BENCHMARK(BM_MemoryPass)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskPass)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
