// What every companion tool answers before it looks at its other arguments.
#pragma once

#include <cstdio>
#include <string>

#include "project/version.h"

// "--help" prints the usage and "--version" the tool's name and the
// project's version, both on standard output; true when `arg` was one.
inline bool answered_about(const std::string& arg, const char* tool, const char* usage) {
    if (arg == "--help") {
        std::fputs(usage, stdout);
        return true;
    }
    if (arg == "--version") {
        std::printf("%s %s\n", tool, CINERUN_PROJECT_VERSION);
        return true;
    }
    return false;
}
