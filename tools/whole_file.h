// A whole file written by the sample makers, or a line that says why not.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Writes `bytes` as the file `path`.  On failure `program` reports the
// first failing step's reason on standard error, the file is removed and
// the answer is false.
inline bool write_whole_file(const char* program, const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int reason = errno;
    // fclose reports a full disk that fwrite buffered
    if (f && std::fclose(f) != 0 && written) {
        written = false;
        reason = errno;
    }
    if (written) return true;
    std::fprintf(stderr, "%s: cannot write %s: %s\n", program, path.c_str(), std::strerror(reason));
    std::remove(path.c_str());
    return false;
}
