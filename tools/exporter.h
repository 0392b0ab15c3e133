// One loop of an animation as an animated GIF or WebP that keeps its
// timing: the first pass played as the player plays it, turned into the
// frames of one loop (repeats merged, the ring frame left out), each frame
// given whole units of the format's clock without drift, and encoded into a
// sink.  The tool, its tests and the fuzz target share it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "flc/damage.h"

#include "tools/byte_sink.h"
#include "tools/export_timing.h"

enum class ExportKind { gif, webp };
enum class ExportTiming { file, player, given };
// as_shown: the pixels as tall as the player shows them (6/5 of their width
// in its 320 x 200 mode on a 4:3 screen, square in the VESA modes)
enum class ExportAspect { as_shown, four_by_three, square };

struct ExportOptions {
    ExportKind kind = ExportKind::gif;
    ExportTiming timing = ExportTiming::file;
    ExactTime picture_time;  // with ExportTiming::given: each picture's time
    ExportAspect aspect = ExportAspect::as_shown;
    int scale = 1;       // each pixel scale wide (and scale high, or more for a taller pixel), 1 to 8
    int loops = 0;       // how often the animation plays in all; 0 for ever
    int webp_effort = 4; // 0 to 9
    int webp_quality = -1; // lossy at 0 to 100; -1 lossless
    uint64_t max_pictures = 0; // 0: the whole first pass; otherwise the loop ends after this many
};

struct ExportReport {
    int code = 0;            // 0 done, exit_cannot_play the file does not play, 1 the output could not be written
    bool short_file = false; // a whole-file read came up short: played from disk, what it holds
    bool no_pictures = false;
    std::string error;   // what went wrong when code is 1
    uint64_t pictures = 0; // of the first pass
    uint64_t frames = 0;   // written
    bool ring_left_out = false;
    uint64_t total_units = 0;   // the loop's length in the format's units
    uint64_t raised_short = 0;  // GIF frames under 2 hundredths, written as 2
    uint64_t raised_zero = 0;   // WebP frames of 0 ms, written as 1
    uint64_t cut_long = 0;      // frames longer than the format holds, cut to its longest
    int width = 0, height = 0;  // of the output
    std::vector<flc::FrameDamage> decoded; // what the first pass's frames met as they were decoded
};

// The PC must be installed; the player's messages go where it prints.
// ready() is asked once the file is known to play, before any picture:
// false (the output cannot be opened) ends the export with code 1.
ExportReport export_animation(const char* name, bool from_disk, const ExportOptions& options, const ByteSink& sink,
                              const std::function<bool()>& ready = {});

// Hundredths (GIF) or milliseconds (WebP) in a second.
inline uint32_t units_per_second(ExportKind kind) { return kind == ExportKind::gif ? 100 : 1000; }
