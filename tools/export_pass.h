// The first pass of an animation as the player plays it, handed over
// picture by picture with the palette it is shown through.  The only place
// of the export tool that knows how the player is driven.
#pragma once

#include <cstdint>
#include <functional>

#include <vector>

#include "flc/damage.h"
#include "flc/flc_format.h"

struct PassPicture {
    int width = 0, height = 0;
    const uint8_t* indices = nullptr; // width x height, as the screen shows them
    const uint8_t* dac = nullptr;     // 256 x (red, green, blue), 6 bits each
};

struct FirstPass {
    int load_code = 0;       // 0: loaded; otherwise the player's exit code (exit_cannot_play, exit_cannot_start)
    bool short_file = false; // the whole-file read came up short, and the file played from disk
    bool out_of_memory = false;
    bool stopped = false; // on_start or on_picture said so
    flc::FlcHeader header;
    int32_t player_delay = 0; // the player's ticks between pictures
    bool mode_320x200 = false; // the player shows it in its 320 x 200 mode, on a 4:3 screen
    uint64_t pictures = 0;
    std::vector<flc::FrameDamage> decoded; // what the pass's frames met, for the damage report
};

// Loads `name` as one_pass::load() does, but a file shorter than its header
// says, which the player does not play from memory, is played from disk,
// as -d plays it: what it holds, with *short_file set.
int load_what_it_holds(const char* name, bool from_disk, bool* short_file);

// The PC must be installed.  on_start(pass) is called once the file is
// known to play, before the first picture; on_picture after every picture.
// Either returning false ends the pass.
FirstPass play_first_pass(const char* name, bool from_disk, const std::function<bool(const FirstPass&)>& on_start,
                          const std::function<bool(const PassPicture&)>& on_picture);
