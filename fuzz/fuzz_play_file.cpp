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

#include "whole_file_input.h"
#include "inspect/pc_inspect.h"
#include "player/player.h"

namespace {


void play_one_pass(bool from_disk) {
    whole_file_input::install_machine();
    if (start_player() == 0) {
        player.disk_mode = from_disk;
        if (load_animation(whole_file_input::path().c_str()) == LoadEnd::ready) {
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
    whole_file_input::name_file("play");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!whole_file_input::write_file(data, size)) return 0;
    play_one_pass(false);
    play_one_pass(true);
    return 0;
}
