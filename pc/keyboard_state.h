// What the keyboard part of the machine holds (pc/keyboard.cpp).  Inside of the
// machine: only pc/ includes this.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "pc/key_queue.h"

namespace pc {

struct Keyboard {
    // bytes that a script or a pipe still holds back, one key taken per poll
    std::deque<uint8_t> pending;
    // the start of a character a terminal sent that its next read completes
    std::string partial_terminal_bytes;
    // keys a terminal delivered at once beyond what the BIOS buffer holds
    KeyQueue typed_ahead;
    // a line end of a script or a pipe is one Enter, CR, LF or CR LF
    bool last_byte_was_cr = false;
    bool stdin_is_tty = false;
    bool stdin_raw = false;
    bool stdin_at_end = false;
    // A pipe or file on standard input that was empty when the program's
    // current wait began: what arrives in it now is typed during the wait.
    bool stdin_watched_in_wait = false;
    bool dos_extended_pending = false; // INT 21h 08h: scan code of an extended key
    uint8_t dos_extended_scan = 0;
};

} // namespace pc
