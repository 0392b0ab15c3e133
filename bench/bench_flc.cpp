// Frames per second of a whole pass with no waiting (decoding plus the
// writes into the emulated video memory), for the largest real files and a
// 1280 x 1024 sample; and a full-picture chunk beside a plain memcpy of the
// same picture bytes.
//
//   bench_flc [benchmark flags] [FILE ...]
// Without files: the largest files of the shared corpus, when it is there,
// and the 1280 x 1024 sample.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "flc/decoders.h"
#include "flc/frame_walker.h"
#include "player/frame_output.h"
#include "inspect/pc_inspect.h"
#include "tools/flic_writer.h"
#include "tools/one_pass.h"
#include "tools/sample_animation.h"

namespace fs = std::filesystem;

using namespace flc;

namespace {

void start_pc() {
    pc::TestConfig config;
    config.driven_clock = true; // frame_delay is 0: the clock is never waited on
    config.capture_stdout = true;
    pc::install(config);
}

// to_screen false: the screen is closed again after loading, so the
// writers put nothing out and only the decoding is timed.
void whole_pass(benchmark::State& state, const std::string& path, bool to_screen) {
    start_pc();
    if (one_pass::load(path.c_str(), false) != 0) {
        state.SkipWithError(("cannot load " + path + ": " + pc::captured_stdout()).c_str());
        return;
    }
    if (!to_screen) reset_display();
    int64_t pictures = 0;
    for (auto _ : state) {
        player.first_pass = true; // the same pass every time: from oframe1
        one_pass::play([&] {
            ++pictures;
            return true;
        });
        pc::captured_stdout().clear();
    }
    state.counters["fps"] = benchmark::Counter(double(pictures), benchmark::Counter::kIsRate);
    state.counters["pictures"] = double(pictures) / double(state.iterations());
    state.SetLabel(std::to_string(player.flc_header.width) + " x " + std::to_string(player.flc_header.height));
    one_pass::finish();
}

// One chunk that replaces the whole picture, decoded (and put out on a
// 1280 x 1024 screen, when to_screen) again and again.
void full_picture_chunk(benchmark::State& state, uint16_t type, bool to_screen) {
    const int w = 1280, h = 1024;
    start_pc();
    start_player();
    player.flc_header.id = FLC_ID;
    player.flc_header.width = w;
    player.flc_header.height = h;
    std::vector<uint8_t> picture(size_t(w) * h);
    player.frame_buffer = picture.data();
    if (to_screen) open_graphics_screen(w, h);
    std::vector<uint8_t> source(size_t(w) * h);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t((i * 2654435761u) >> 13);
    std::vector<uint8_t> data =
        type == FLI_COPY ? encode_fli_copy(source.data(), w, h) : encode_byte_run(source.data(), w, h);
    std::vector<uint8_t> chunk;
    append_u32(chunk, uint32_t(6 + data.size()));
    append_u16(chunk, type);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const FrameTarget target = player_frame_target();
    ChunkDecoder decode = type == FLI_COPY ? decode_fli_copy : decode_byte_run;
    for (auto _ : state) {
        benchmark::DoNotOptimize(decode(chunk, 0, target));
        benchmark::DoNotOptimize(player.frame_buffer[0]);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h);
}

void plain_memcpy(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) * size_t(state.range(1));
    // the copy lands 64 bytes off the source's page offset: blocks that
    // share it can make the copy several times slower on some processors
    std::vector<uint8_t> from(bytes, 7), to(bytes + 64);
    for (auto _ : state) {
        std::memcpy(to.data() + 64, from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

std::vector<std::string> default_files() {
    std::vector<std::string> files;
    const fs::path corpus = fs::path(SHARED_DIR) / "corpus" / "flic";
    for (const char* name : {"flicdt__float_ne.flc", "exult__ext_intro_ship2.flc", "flicdt__DIGIFLY.FLC",
                             "flicdt__RunMech.flc", "seeds__p003b.fli"})
        if (fs::exists(corpus / name)) files.push_back((corpus / name).string());
    const fs::path sample = fs::temp_directory_path() / ("bench-sample-1280x1024-" + std::to_string(getpid()) + ".flc");
    std::vector<uint8_t> bytes = make_sample_animation(1280, 1024);
    if (FILE* f = std::fopen(sample.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        files.push_back(sample.string());
        static const std::string remove_me = sample.string();
        std::atexit([] { std::remove(remove_me.c_str()); });
    }
    return files;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> files(argv + 1, argv + argc);
    if (files.empty()) files = default_files();
    for (const std::string& file : files) {
        const std::string name = fs::path(file).filename().string();
        benchmark::RegisterBenchmark(("whole_pass/" + name).c_str(),
                                     [file](benchmark::State& s) { whole_pass(s, file, true); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("decode_only/" + name).c_str(),
                                     [file](benchmark::State& s) { whole_pass(s, file, false); })
            ->Unit(benchmark::kMillisecond);
    }
    for (bool to_screen : {true, false}) {
        const std::string where = to_screen ? "/to_screen" : "/decode_only";
        benchmark::RegisterBenchmark(("full_picture/FLI_COPY/1280x1024" + where).c_str(),
                                     [to_screen](benchmark::State& s) { full_picture_chunk(s, FLI_COPY, to_screen); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("full_picture/BYTE_RUN/1280x1024" + where).c_str(),
                                     [to_screen](benchmark::State& s) { full_picture_chunk(s, BYTE_RUN, to_screen); })
            ->Unit(benchmark::kMicrosecond);
    }
    // memcpy of one picture, at every size the passes above play
    benchmark::RegisterBenchmark("memcpy", plain_memcpy)
        ->Args({1280, 1024})
        ->Args({640, 480})
        ->Args({640, 400})
        ->Args({320, 240})
        ->Args({320, 200})
        ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
