// A whole file played as the player plays it: loaded into memory and then
// read frame by frame from disk, one pass each (passes repeat without end
// in the player; one pass covers every frame).  The export of what a pass
// plays has its own target (fuzz_export_file), since the encoders take far
// longer than the pass.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/pc.h"
#include "player/player.h"

namespace {

std::string file_path;

void play_one_pass(bool from_disk) {
    pc::Config config;
    config.driven_clock = true;
    config.capture_stdout = true;
    config.heap_limit = 64u << 20;
    pc::install(config);
    if (start_player() == 0) {
        player.disk_mode = from_disk;
        if (load_animation(file_path.c_str()) == LoadEnd::ready) {
            player.frame_delay = 0;
            if (open_screen()) play_pass();
            end_playback();
        }
    }
    // a machine left standing between runs reads as a leak to the fuzzer,
    // which then runs every input once more to look for it
    pc::shutdown();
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
    return 0;
}
