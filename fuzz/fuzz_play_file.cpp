// A whole file played as the player plays it: loaded into memory and then
// read frame by frame from disk, one pass each (passes repeat without end
// in the player; one pass covers every frame).  What a pass plays is also
// exported, into memory: as a GIF from memory and as a WebP from disk.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "player/player.h"
#include "tools/exporter.h"

namespace {

std::string file_path;

void play_one_pass(bool from_disk) {
    pc::Config config;
    config.driven_clock = true;
    config.capture_stdout = true;
    config.heap_limit = 64u << 20;
    pc::install(config);
    if (start_player() != 0) return;
    player.disk_mode = from_disk;
    if (load_animation(file_path.c_str()) != LoadEnd::ready) return;
    player.frame_delay = 0;
    if (!open_screen()) return;
    play_pass();
    end_playback();
}

void export_one_pass(bool from_disk) {
    pc::Config config;
    config.driven_clock = true;
    config.capture_stdout = true;
    config.heap_limit = 64u << 20;
    pc::install(config);
    ExportOptions options;
    options.kind = from_disk ? ExportKind::webp : ExportKind::gif;
    options.timing = from_disk ? ExportTiming::player : ExportTiming::file;
    options.webp_effort = 0; // the encoder's quickest: the fuzzer wants runs, not small files
    std::vector<uint8_t> out;
    const ExportReport report = export_animation(file_path.c_str(), from_disk, options, [&](const uint8_t* b, size_t n) {
        out.insert(out.end(), b, b + n);
        return true;
    });
    // writing into memory cannot fail; a played file gives a whole output
    if (report.code == 1 || (report.code == 0 && out.empty())) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("TMPDIR");
    file_path = std::string(dir && *dir ? dir : "/tmp") + "/fuzz-play-" + std::to_string(getpid()) + ".flc";
    std::atexit([] { unlink(file_path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(file_path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    play_one_pass(false);
    play_one_pass(true);
    // the encoders take far longer than the pass: only pictures up to
    // 320 x 200, so that the fuzzer keeps its pace on the large ones
    if (size >= 12 && uint32_t(data[8] | data[9] << 8) * uint32_t(data[10] | data[11] << 8) <= 64000u) {
        export_one_pass(false);
        export_one_pass(true);
    }
    return 0;
}
