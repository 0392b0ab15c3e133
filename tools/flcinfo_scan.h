// What a FLIC file holds, frame by frame, and what damage its decoding
// meets: the checker's findings, kept apart from how they are printed.  It
// needs the format library alone: every frame is decoded into a picture of
// its own, with no screen and no clock.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "flc/damage.h"
#include "flc/flc_format.h"

namespace flcinfo {

struct FrameFinding {
    uint32_t number = 0; // from 1, in file order
    uint64_t offset = 0;
    uint32_t size = 0;   // its size field
    uint16_t type = 0;
    uint16_t chunk_count = 0;          // as its header says
    std::vector<uint16_t> chunk_types; // as the walk met them (F1FA frames only)
    flc::Damage damage;
};

struct DamagedFrame {
    uint32_t number = 0;
    flc::Damage damage;
};

struct TypeCount {
    uint16_t type = 0;
    uint64_t count = 0;
};

struct Finding {
    std::string error;       // not empty: not a FLIC file, or why it cannot be read
    bool unreadable = false; // no bytes read: a folder, a missing file, a file that refuses reading
    uint64_t file_bytes = 0;
    flc::FlcHeader header;
    uint64_t frame_count = 0;
    uint32_t oframe1_frame = 0; // the frame the header's oframe1 points at, from 1; 0 none
    uint32_t oframe2_frame = 0;
    std::vector<DamagedFrame> damaged; // the frames that met damage, in file order
    uint64_t pictures = 0;
    std::vector<TypeCount> frame_types; // in the order first met
    std::vector<TypeCount> chunk_types;
    bool ring_frame = false;      // one more F1FA frame than the header counts
    bool ring_leads_back = false; // ... and the picture after it is the first one again
    uint64_t bytes_after_frames = 0;
    uint64_t bytes_missing = 0; // the header's size less the file's, when more
    flc::Damage damage;         // every frame's together
};

// A file's bytes, whole; false with the reason ("is a folder", "No such file
// or directory") when it cannot be read.  Folders and devices are refused
// before any reading; a pipe is read to its end.
bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& why);
// The findings for a file's bytes.  What is kept does not grow with the
// frames (only the damaged ones are listed): for_each_frame gives them.
Finding scan(std::span<const uint8_t> bytes);
// Each frame of `bytes`, as their scan met it (its damage from `finding`),
// in file order: their headers walked again, nothing decoded.
void for_each_frame(std::span<const uint8_t> bytes, const Finding& finding,
                    const std::function<void(const FrameFinding&)>& visit);
// The findings for a file; error set when it cannot be read.
Finding scan_file(const std::string& path);
// The same for the damage alone, after a pass over the file that recorded
// what its frames' decoding met: a frame recorded at its offset with as
// many bytes as the file holds of it is not decoded again, the others (after
// a pass that ended early, or read otherwise) are.  pictures, ring_frame and
// ring_leads_back are left unset.  `loaded`: the whole file as the pass read
// it into memory, if it did; scanned in place of the file while the file is
// still that long.
Finding scan_file_after_pass(const std::string& path, const std::vector<flc::FrameDamage>& decoded,
                             std::span<const uint8_t> loaded = {});

// The player's delay for the header's speed, in ticks of the PC timer,
// rounded as the player rounds it.
int32_t player_ticks(const flc::FlcHeader& header);
// The header's speed in milliseconds, as the file means it.
double file_ms(const flc::FlcHeader& header);
// What kind of file the id says: "FLC", "FLI" or "".
const char* kind_name(uint16_t id);
// COLOR_256, DELTA_FLC, ...; "" for a type without a name.
const char* chunk_name(uint16_t type);

// The damage as one line: "frame 3 cut short by the end of the file; 12
// runs clipped in frames 5-9"; "" when there is none.
std::string describe_damage(const Finding& finding);

// 0 sound, 1 damaged but playable, 2 unreadable, 10 not a FLIC file.
int verdict_code(const Finding& finding);

} // namespace flcinfo
