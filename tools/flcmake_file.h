// A whole FLIC file from a sequence of pictures: the header, a full first
// frame, the smallest change for every later frame, and the ring frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flc/flc_format.h"

namespace flcmake {

// width x height palette indices and 768 components on the 8-bit scale.
struct Picture {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;
};

struct FileOptions {
    bool fli = false; // FLI: COLOR_64 and DELTA_FLI, speed in 1/70 s
    bool color_64 = false; // an FLC's palette in COLOR_64 chunks too, as some FLC files hold it
    int width = 0, height = 0;
    uint32_t speed = 0;
    bool ring = true;
};

// What went into the file, for the summary line.
struct FileReport {
    size_t frames = 0;      // without the ring frame
    size_t same_frames = 0; // frames whose picture did not change
    size_t chunk_counts[flc::FLI_COPY + 1] = {};
};

// frames: the picture shown by each frame, in order (an index into
// pictures; a picture that lasts several frames is named again).
std::vector<uint8_t> build_file(const FileOptions& options, const std::vector<Picture>& pictures,
                                const std::vector<size_t>& frames, FileReport* report);

} // namespace flcmake
