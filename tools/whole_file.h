// A whole file written by the sample makers, or a line that says why not.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/shown_name.h"
#include "output/output_file.h"

// Writes `bytes` as the file `path`, as every output the user names is
// written (output/output_file.h).  On failure `program` reports the reason
// on standard error, nothing is left beside the path, and the answer is
// false.
inline bool write_whole_file(const char* program, const std::string& path, const std::vector<uint8_t>& bytes) {
    if (output::write_whole_file(path, bytes.data(), bytes.size())) return true;
    const int error = errno;
    std::fprintf(stderr, "%s: cannot write %s: %s\n", program, base::shown_name(path).c_str(), std::strerror(error));
    return false;
}
