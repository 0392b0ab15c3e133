// The host's monotonic clock in nanoseconds: the one reading of it for the
// machine, the back ends and the tools.
#pragma once

#include <time.h>

#include <cstdint>

namespace base {

inline int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace base
