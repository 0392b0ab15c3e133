// What the whole-file fuzz targets share: the file each input is written to
// (one per process, removed at exit) and the machine a run plays it on.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "inspect/pc_inspect.h"

namespace whole_file_input {

inline std::string& path() {
    static std::string p;
    return p;
}

// Names the process's input file, in TMPDIR or /tmp, after `kind`.
inline void name_file(const char* kind) {
    const char* dir = std::getenv("TMPDIR");
    path() = std::string(dir && *dir ? dir : "/tmp") + "/fuzz-" + kind + "-" + std::to_string(getpid()) + ".flc";
    std::atexit([] { unlink(path().c_str()); });
}

// The input as the file the player opens; false when it cannot be written.
inline bool write_file(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path().c_str(), "wb");
    if (!f) return false;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return true;
}

// A machine on a driven clock, its output captured, its heap held small.
inline void install_machine() {
    pc::TestConfig config;
    config.driven_clock = true;
    config.capture_stdout = true;
    config.heap_limit = 64u << 20;
    pc::install(config);
}

} // namespace whole_file_input
