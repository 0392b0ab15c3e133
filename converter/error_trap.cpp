#include "converter/error_trap.h"

#include "converter/console.h"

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

TrapAnswer report_file_error(ErrorKind kind) {
    constexpr int message_row = 23;
    sound_bell();
    new_line();
    set_colour(4, 7);
    if (kind == ErrorKind::other_error) {
        move_cursor(message_row, 1);
        write_text("    Unknown error - Press any key");
        new_line();
        wait_for_key();
        return TrapAnswer::end_program;
    }
    blank_row(message_row);
    move_cursor(message_row, 1);
    write_text(kind == ErrorKind::file_not_found ? "    Can't find input file - Press any key to re-enter"
                                                 : "    Directory does not exsist - Press any key to re-enter");
    new_line();
    wait_for_key();
    blank_row(message_row);
    return TrapAnswer::new_job;
}
