// The graphics screen's costs: whole pictures through the banked window,
// line runs, palette entries, and the window positioning behind them.
#include <benchmark/benchmark.h>

#include <vector>

#include "display/display.h"
#include "inspect/pc_inspect.h"
#include "runtime/real_mode.h"

namespace {

void open_screen(int32_t width, int32_t height, uint16_t granularity_kb = 64) {
    pc::TestConfig c;
    c.driven_clock = true;
    c.capture_stdout = true;
    for (auto& s : c.vbe_modes) s.granularity_kb = granularity_kb;
    pc::install(c);
    reset_real_mode();
    reset_display();
    alloc_real_mode_buffer();
    open_graphics_screen(width, height);
}

std::vector<uint8_t> picture(int32_t width, int32_t height) {
    std::vector<uint8_t> p(size_t(width) * height);
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 31 + i / 977);
    return p;
}

// A whole picture per iteration, as BYTE_RUN and FLI_COPY frames send it.
void BM_PutFrame(benchmark::State& state) {
    int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
    open_screen(w, h, uint16_t(state.range(2)));
    auto p = picture(w, h);
    for (auto _ : state) {
        put_frame(p.data(), w, h);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h);
    pc::shutdown();
}
BENCHMARK(BM_PutFrame)
    ->Args({320, 200, 64})
    ->Args({640, 480, 64})
    ->Args({640, 480, 1})
    ->Args({1280, 1024, 64})
    ->Args({1280, 1024, 4})
    ->Args({1280, 1024, 1}) // copied windows: every bank change copies 64 KB twice
    ->Unit(benchmark::kMicrosecond);

// Short runs in the same bank: the cost of one run without a window move.
void BM_PutRunSameBank(benchmark::State& state) {
    open_screen(640, 480);
    auto p = picture(64, 1);
    for (auto _ : state) {
        for (int32_t y = 0; y < 100; ++y) put_run(0, 64, y, p.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100);
    pc::shutdown();
}
BENCHMARK(BM_PutRunSameBank);

// Every run in another bank: the window moves each time (a BIOS call and a
// remapping of the first megabyte).
void BM_PutRunBankEveryTime(benchmark::State& state) {
    open_screen(1280, 1024, uint16_t(state.range(0)));
    auto p = picture(64, 1);
    for (auto _ : state) {
        for (int32_t y = 0; y < 1024; y += 52) put_run(0, 64, y, p.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 20);
    pc::shutdown();
}
BENCHMARK(BM_PutRunBankEveryTime)->Arg(64)->Arg(1);

void BM_SetPaletteEntry(benchmark::State& state) {
    open_screen(320, 200);
    for (auto _ : state)
        for (int32_t i = 0; i < 256; ++i) set_palette_entry(i, i, 255 - i, i / 2);
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
    pc::shutdown();
}
BENCHMARK(BM_SetPaletteEntry);

} // namespace

BENCHMARK_MAIN();
