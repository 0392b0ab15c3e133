// Writing every byte to a descriptor: the one loop for the whole project.
// Safe in a signal handler (no allocation, no locks), since the fatal-signal
// and stop handlers write with it too.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace base {

// Retries on EINTR and short writes and stops at the first real error (a
// closed pipe, a full disk: a write of 0 bytes is taken as ENOSPC), which
// callers report or ignore.  Returns whether every byte went out.
inline bool write_all(int fd, const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}
inline bool write_all(int fd, std::string_view text) { return write_all(fd, text.data(), text.size()); }

}  // namespace base
