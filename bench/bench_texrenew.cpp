// texrenew on a texture file of 256 MB with a few texture and DESC chunks:
// the conversion in process and the whole program from a pipe, each beside
// cp of the same file in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "converter/conversion_request.h"
#include "converter/convert.h"
#include "converter/texture_format.h"
#include "inspect/pc_inspect.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t file_bytes = size_t(256) << 20;
// Goes together with the four names in new_names and in the command of BM_TexrenewProgram, as a
// name is asked for each texture chunk.
constexpr int texture_chunks = 4;
const char* const new_names = "granite\nslate\nbasalt\nmarble\n";

// The directory carries the process id, so two runs at once do not share files; the destructor
// deletes it with any output left inside.
struct BigFile {
    fs::path dir, input, output;
    BigFile() {
        dir = fs::temp_directory_path() / ("texrenew-bench-" + std::to_string(getpid()));
        fs::create_directories(dir);
        input = dir / "big.tex";
        output = dir / "out.tex";
        make();
    }
    ~BigFile() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    static void put_be32(std::vector<uint8_t>& b, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
    }

    // Texture data of any bytes, with no identifier in it by chance; a
    // texture chunk and a DESC chunk every 64 MB.
    void make() {
        std::vector<uint8_t> bytes;
        bytes.reserve(file_bytes);
        std::mt19937_64 rng(42);
        // The length of 20 is given by hand because the zero bytes inside would end a C string
        // early, and the literal's closing zero must stay out.
        const char head[] = "FORM\0\0\0\0TEXRVER1\0\0\0\0";
        bytes.insert(bytes.end(), head, head + 20);
        const size_t stretch = file_bytes / texture_chunks;
        for (int chunk = 0; chunk < texture_chunks; ++chunk) {
            const char* id = "TXT4";
            bytes.insert(bytes.end(), id, id + 4);
            // The size takes in the 200 data bytes and the 6 of the name: a length byte of 5 and
            // the letters of "stone".
            put_be32(bytes, 200 + 6);
            for (int i = 0; i < 200; ++i) bytes.push_back(uint8_t(i));
            const char name[] = "\x05stone";
            bytes.insert(bytes.end(), name, name + 6);
            const char* desc = "DESC\0\0\0\0surface PRP";
            bytes.insert(bytes.end(), desc, desc + 19);
            for (int i = 0; i < 13; ++i) bytes.push_back(0);
            // A position in the file, not a length: chunk 0 is filled up to 64 MB, header
            // included, and chunk 3 up to 256 MB, so the file has exactly file_bytes.
            size_t end = std::min(file_bytes, size_t(chunk + 1) * stretch);
            while (bytes.size() < end) {
                uint64_t v = rng();
                for (int k = 0; k < 8 && bytes.size() < end; ++k, v >>= 8) {
                    uint8_t b = uint8_t(v);
                    // break up an identifier that the random bytes spell
                    size_t n = bytes.size();
                    auto is = [&](size_t back, char c) {
                        return n >= back && (bytes[n - back] | 0x20) == c;
                    };
                    // Flipping the lowest bit turns the last letter of "txt" into u and, below,
                    // that of "desc" into b. A chance texture chunk would ask for a name that the
                    // prepared answers do not hold.
                    if ((b | 0x20) == 't' && is(1, 'x') && is(2, 't')) b ^= 0x01;
                    if ((b | 0x20) == 'c' && is(1, 's') && is(2, 'e') && is(3, 'd')) b ^= 0x01;
                    bytes.push_back(b);
                }
            }
        }
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

// Built at the first call and shared until the program ends. That call falls before a timed loop
// or while the timer is paused, so making the file is not measured.
BigFile& big() {
    static BigFile file;
    return file;
}

void remove_output(benchmark::State& state) {
    state.PauseTiming();
    std::error_code ec;
    // With the error code, a missing output, as in the first round, does not throw.
    fs::remove(big().output, ec);
    state.ResumeTiming();
}

void BM_cp(benchmark::State& state) {
    std::string command = "cp " + big().input.string() + " " + big().output.string();
    for (auto _ : state) {
        remove_output(state);
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file_bytes));
}

void BM_ConvertTextureFile(benchmark::State& state) {
    for (auto _ : state) {
        remove_output(state);
        state.PauseTiming();
        // Installed anew for each round, since every conversion asks for the four names again.
        pc::TestConfig c;
        c.capture_stdout = true;
        c.keys_scripted = true;
        c.scripted_keys = new_names;
        pc::install(c);
        state.ResumeTiming();
        convert_texture_file({big().input.string(), big().output.string(), false});
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file_bytes));
}

// The built program as a script runs it: keys from a pipe, screen to a pipe.
void BM_TexrenewProgram(benchmark::State& state) {
    // Found from the benchmark's own path, whatever the current directory: /b/bench/prog leads to
    // /b/texrenew.
    fs::path program = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "texrenew";
    if (!fs::exists(program)) {
        state.SkipWithError("texrenew is not built");
        return;
    }
    std::string command = "printf '" + big().input.string() + "\\n" + big().output.string() + "\\nn\\n" +
                          "granite\\nslate\\nbasalt\\nmarble\\nn' | " + program.string() + " > /dev/null";
    for (auto _ : state) {
        remove_output(state);
        // The shell returns the status of the last command in the pipe, so this tests texrenew and
        // not printf.
        if (std::system(command.c_str()) != 0) state.SkipWithError("texrenew failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file_bytes));
}

// Real time is needed because cp and texrenew run as child processes, whose work is not in this
// process's CPU time. cp runs first and last, so a drift of the machine during the run shows
// between its two results.
BENCHMARK(BM_cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ConvertTextureFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_TexrenewProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
