// The terminal picture's costs: pictures a second made and written to a pipe
// for each kind at 320 x 200 and 640 x 480, changed whole, in a tenth, or not
// at all, with the bytes of each; the same for the pictures of the sample
// animation as the player shows them; and what
// it takes from the player's pace: the longest the program is kept from its
// tick reads while it waits for the next picture, with and without it.
#include <benchmark/benchmark.h>

#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/monotonic.h"
#include "base/posix_write.h"
#include "host/terminal_picture.h"
#include "inspect/pc_inspect.h"
#include "player/player.h"
#include "tools/flic_writer.h"
#include "tools/one_pass.h"
#include "tools/sample_animation.h"

namespace {

using host::PictureForm;
using host::PictureKind;
using host::SymbolColours;

// A picture of soft shapes with some grain, as animations have them, in
// DAC indices: a ramp of 256 colours.  `phase` moves the shapes.
struct Picture {
    std::vector<uint8_t> pixels;
    uint8_t dac[256][3] = {};
};

Picture picture(int width, int height, int phase) {
    Picture p;
    p.pixels.resize(size_t(width) * height);
    for (int i = 0; i < 256; ++i) p.dac[i][0] = uint8_t(i / 4), p.dac[i][1] = uint8_t(63 - i / 4), p.dac[i][2] = uint8_t(i / 8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double v = std::sin(x * 0.031 + phase * 0.2) + std::sin(y * 0.043) + std::sin((x + y) * 0.017);
            uint8_t grain = uint8_t((x * 7 + y * 13) & 15);
            p.pixels[size_t(y) * width + x] = uint8_t(127 + 40 * v + grain);
        }
    return p;
}

// A pipe whose other end is read as fast as it comes.
struct DrainedPipe {
    int fds[2] = {-1, -1};
    std::thread reader;
    DrainedPipe() {
        if (pipe(fds) != 0) return;
        reader = std::thread([fd = fds[0]] {
            char buf[65536];
            while (read(fd, buf, sizeof buf) > 0) {
            }
        });
    }
    ~DrainedPipe() {
        close(fds[1]);
        reader.join();
        close(fds[0]);
    }
};

// Each picture in turn drawn and written to a drained pipe, a picture an
// iteration.
void draw_to_pipe(benchmark::State& state, host::PictureWriter& writer, const std::vector<Picture>& pictures, int width,
                  int height, const host::PicturePlace& place) {
    DrainedPipe pipe;
    std::string out;
    size_t bytes = 0, i = 0;
    for (auto _ : state) {
        out.clear();
        const Picture& p = pictures[i++ % pictures.size()];
        writer.draw({p.pixels.data(), p.dac, width, height}, place, out);
        base::write_all(pipe.fds[1], out);
        bytes += out.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes_per_picture"] = double(bytes) / double(std::max<int64_t>(1, state.iterations()));
}

const PictureForm forms[] = {{PictureKind::kitty},
                             {PictureKind::iterm2},
                             {PictureKind::sixels},
                             {PictureKind::symbols, SymbolColours::truecolor},
                             {PictureKind::symbols, SymbolColours::indexed_256},
                             {PictureKind::symbols, SymbolColours::indexed_16}};

void BM_PictureToPipe(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const PictureForm form = forms[state.range(2)];
    state.SetLabel(host::form_name(form));
    host::PictureWriter writer(form);
    // a terminal of 160 x 50 cells of 10 x 20 pixels
    host::TerminalSize terminal{160, 50, 10, 20};
    const host::PicturePlace place = host::place_picture(terminal, width, height, writer.image_kind());
    // state.range(3): 0 every picture changed whole, 1 a tenth of the rows
    // changed (as in most animations), 2 the same picture again
    const int change = int(state.range(3));
    std::vector<Picture> pictures;
    for (int i = 0; i < 4; ++i) {
        pictures.push_back(picture(width, height, change == 2 ? 0 : i));
        if (change == 1 && i > 0)
            std::copy(pictures[0].pixels.begin() + width * height / 10, pictures[0].pixels.end(),
                      pictures.back().pixels.begin() + width * height / 10);
    }
    draw_to_pipe(state, writer, pictures, width, height, place);
}
BENCHMARK(BM_PictureToPipe)
    ->ArgsProduct({{320}, {200}, {0, 1, 2, 3, 4, 5}, {0, 1, 2}})
    ->ArgsProduct({{640}, {480}, {0, 1, 2, 3, 4, 5}, {0, 1, 2}})
    ->ArgNames({"w", "h", "kind", "change"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The first pictures of the sample animation, as the player shows them: a
// plasma of soft colour bands whose palette cycles, so that every picture is
// drawn whole, with balls over it.
std::vector<Picture> sample_pictures(int width, int height, int count) {
    const std::vector<uint8_t> file = make_sample_animation(width, height);
    const std::string name =
        (std::filesystem::temp_directory_path() / ("bench_terminal_picture_sample_" + std::to_string(getpid()) + ".flc"))
            .string();
    FILE* f = fopen(name.c_str(), "wb");
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    pc::TestConfig config;
    config.driven_clock = true;
    config.capture_stdout = true;
    pc::install(config);
    std::vector<Picture> pictures;
    if (one_pass::load(name.c_str(), false) == 0) {
        one_pass::play([&] {
            const pc::ScreenView view = pc::screen();
            Picture p;
            p.pixels.resize(size_t(width) * height);
            for (int y = 0; y < height; ++y) one_pass::screen_row(view, y, p.pixels.data() + size_t(y) * width, width);
            std::memcpy(p.dac, view.dac, sizeof p.dac);
            pictures.push_back(std::move(p));
            return int(pictures.size()) < count;
        });
        one_pass::finish();
    }
    pc::shutdown();
    unlink(name.c_str());
    return pictures;
}

void BM_SampleToPipe(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const PictureForm form = forms[state.range(2)];
    state.SetLabel(host::form_name(form));
    const std::vector<Picture> pictures = sample_pictures(width, height, 8);
    if (pictures.empty()) {
        state.SkipWithError("the sample did not play");
        return;
    }
    host::PictureWriter writer(form);
    const host::PicturePlace place = host::place_picture({160, 50, 10, 20}, width, height, writer.image_kind());
    draw_to_pipe(state, writer, pictures, width, height, place);
}
BENCHMARK(BM_SampleToPipe)
    ->ArgsProduct({{320}, {200}, {0, 2, 3}})
    ->ArgsProduct({{640}, {480}, {0, 2, 3}})
    ->ArgNames({"w", "h", "kind"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// An animation of 30 changing pictures, one a tick.
std::string write_animation(int width, int height) {
    FlicWriter w(flc::FLC_ID, uint16_t(width), uint16_t(height), 55);
    std::vector<uint8_t> pixels(size_t(width) * height);
    PalettePacket palette;
    for (int i = 0; i < 256; ++i) palette.rgb.insert(palette.rgb.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    for (int f = 0; f < 30; ++f) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = uint8_t((x + y + f * 9) ^ (y / 8));
        if (f == 0) w.frame({{4, encode_palette_packets({palette})}, {15, encode_byte_run(pixels.data(), width, height)}});
        else w.frame({{15, encode_byte_run(pixels.data(), width, height)}});
    }
    std::string name = "/tmp/bench_terminal_picture_" + std::to_string(getpid()) + ".flc";
    auto bytes = w.finish();
    FILE* f = fopen(name.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return name;
}

// The player at its own pace for 3 seconds, standard output a terminal (a
// pseudo-terminal read as fast as it comes), with the terminal picture
// attached or not.  Lateness bound: the time between two tick reads of the
// program, whose picture goes out at the first read that finds its tick.
void BM_PlayerPace(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const bool picture = state.range(2) != 0;
    state.SetLabel(picture ? "terminal picture" : "no display");
    const std::string file = write_animation(width, height);
    int master = -1, slave = -1;
    winsize ws{50, 160, 1600, 1000};
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    std::atomic<bool> draining{true};
    std::thread reader([&] {
        char buf[65536];
        while (draining && read(master, buf, sizeof buf) > 0) {
        }
    });
    const int saved_stdout = dup(1);
    dup2(slave, 1);
    std::vector<int64_t> gaps;
    for (auto _ : state) {
        gaps.clear();
        pc::TestConfig c;
        static_cast<pc::Config&>(c) = pc::program_config();
        c.keys = pc::KeySource::none;
        int64_t start = base::monotonic_ns(), last = 0;
        c.on_tick_read = [&](uint64_t) {
            int64_t t = base::monotonic_ns();
            if (last) gaps.push_back(t - last);
            last = t;
            if (t - start > 3'000'000'000 && !pc::key_waiting()) pc::push_key(27, 1);
        };
        pc::install(c);
        if (picture) pc::attach_backend(host::make_terminal_picture_backend());
        char arg0[] = "Cinerun";
        std::vector<char> arg1(file.begin(), file.end());
        arg1.push_back(0);
        char* argv[] = {arg0, arg1.data(), nullptr};
        run_player(2, argv);
        pc::shutdown();
    }
    dup2(saved_stdout, 1);
    close(saved_stdout);
    draining = false;
    close(slave);
    close(master);
    reader.join();
    unlink(file.c_str());
    std::sort(gaps.begin(), gaps.end());
    if (gaps.empty()) return;
    state.counters["tick_reads"] = double(gaps.size());
    state.counters["gap_p50_us"] = double(gaps[gaps.size() / 2]) / 1e3;
    state.counters["gap_p99_us"] = double(gaps[gaps.size() * 99 / 100]) / 1e3;
    state.counters["gap_max_us"] = double(gaps.back()) / 1e3;
}
BENCHMARK(BM_PlayerPace)
    ->ArgsProduct({{320}, {200}, {0, 1}})
    ->ArgsProduct({{640}, {480}, {0, 1}})
    ->ArgNames({"w", "h", "picture"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
