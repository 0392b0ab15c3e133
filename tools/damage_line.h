// The one line the frame tools (flcframes, flcexport) print on standard
// error about a file's damage, in flcinfo's words.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "flc/damage.h"

enum class DamageSeen {
    none,
    damaged,    // the pass met damage it stepped over or cut short
    short_file, // ... and the file is shorter than its header says
};

// When the file holds damage that the pass cut short, one line on standard
// error, "TOOL: FILE: what is wrong"; nothing for a sound file.
// `decoded` is what the pass's frames met as they were decoded, so that
// they are not decoded a second time (that was half the time of a run that
// writes no picture); `loaded` the whole file in memory, or empty when it
// played from disk.
DamageSeen report_damage(const char* tool, const std::string& file, const std::vector<flc::FrameDamage>& decoded,
                   std::span<const uint8_t> loaded);
