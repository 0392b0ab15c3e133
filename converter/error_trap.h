// The errors of texrenew: every failing operation raises an error of its
// kind, which abandons the job and reaches the one trap, in the flow.
#pragma once

#include <cstdint>

enum class ErrorKind {
    file_not_found, // DOS 2, 15 (invalid drive), 18
    path_not_found, // DOS 3: a folder on the way does not exist
    other_error,    // everything else
};

// What travels from the failing operation to the trap.
struct FileError {
    ErrorKind kind;
    uint16_t dos_code; // 0 when DOS reported nothing (a short write, a size that does not fit)
};

ErrorKind kind_for_dos_error(uint16_t dos_code);
[[noreturn]] void raise_error(ErrorKind kind, uint16_t dos_code = 0);
