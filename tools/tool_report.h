// What the frame tools (flcframes, flcexport) tell the person: the one line
// about a file's damage, in flcinfo's words; names shown so that they
// cannot steer the terminal; and the closing line, whose failed write (a
// reader that left) is an error like any other.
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

// A name for a message on standard error: always escaped.
std::string shown(const std::string& name);
// A name for standard output: escaped when that is a terminal, as typed
// when it goes to a file or a pipe.
std::string shown_on_stdout(const std::string& name);

// `line` on standard output; when it cannot be written, "TOOL: cannot write
// the standard output: REASON" on standard error and false.
bool print_line(const char* tool, const std::string& line);
