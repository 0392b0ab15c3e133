/*
 * Sorts DOS error codes into the three error kinds and throws them, with the code, as a FileError.
 */
#include "converter/error_trap.h"

ErrorKind kind_for_dos_error(uint16_t dos_code) {
    switch (dos_code) {
    case 2:
    case 15:
    case 18: return ErrorKind::file_not_found;
    case 3: return ErrorKind::path_not_found;
    default: return ErrorKind::other_error;
    }
}

void raise_error(ErrorKind kind, uint16_t dos_code) { throw FileError{kind, dos_code}; }
