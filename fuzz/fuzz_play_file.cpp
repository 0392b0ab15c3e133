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

#include "display/display_state.h"
#include "flc/frame_walker.h"
#include "pc/pc.h"
#include "player/loading.h"
#include "player/playback.h"
#include "player/real_mode.h"
#include "tools/exporter.h"

namespace {

std::string file_path;

void play_one_pass(bool from_disk) {
    pc::Config config;
    config.driven_clock = true;
    config.capture_stdout = true;
    config.heap_limit = 64u << 20;
    pc::install(config);
    reset_player_state();
    if (alloc_real_mode_buffer() == 0) return;
    disk_mode = from_disk;
    if (!open_animation(file_path.c_str())) return;
    if (!prepare_buffers()) return;
    if (!disk_mode && load_whole_file(animation_file) != LoadResult::loaded) return;
    frame_delay = 0;
    if (open_graphics_screen(flc_header.width, flc_header.height) == 0) return;
    if (disk_mode) {
        play_disk_pass(animation_file);
        close_animation(animation_file);
    } else {
        play_memory_pass(file_buffer, file_buffer_size);
    }
    close_graphics_screen();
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
