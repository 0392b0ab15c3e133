// The terminal's escape sequences the picture writes, named once: the
// screens, the cursor, the colours, the string commands' frame and the
// questions with their answers' beginnings.  Only what a picture, its status
// line and the ways out write and read; the text screen
// goes through the terminal database instead.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace host::escape {

// The start of a control sequence (CSI).
constexpr std::string_view control_sequence = "\x1b[";
// Every colour and attribute as the terminal starts.
constexpr std::string_view reset_colours = "\x1b[0m";
// reset_colours, then the whole screen blank.
constexpr std::string_view clear_screen = "\x1b[0m\x1b[2J";
// The alternate screen with the cursor hidden, blank; and back.
constexpr std::string_view enter_alternate = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr std::string_view leave_alternate = "\x1b[0m\x1b[?25h\x1b[?1049l";
// The rest of the cursor's line blank.
constexpr std::string_view clear_to_line_end = "\x1b[K";

// The frame of a string command: kitty's graphics (APC G), a device
// control string (sixels, DECRQSS), and the terminator (ST) that ends both.
constexpr std::string_view kitty_graphics = "\x1b_G";
constexpr std::string_view device_control = "\x1bP";
constexpr std::string_view string_terminator = "\x1b\\";

// The questions: the primary device attributes, and the cells' pixels.
constexpr std::string_view device_attributes_question = "\x1b[c";
constexpr std::string_view cell_size_question = "\x1b[16t";
// How their answers begin: CSI ? attributes c, and CSI 6 ; height ; width t.
constexpr std::string_view device_attributes_answer = "\x1b[?";
constexpr std::string_view cell_size_answer = "\x1b[6;";

// A number in decimal, as the escapes want it.
inline void append_number(std::string& out, unsigned n) {
    char digits[12];
    char* d = digits + sizeof digits;
    do *--d = char('0' + n % 10);
    while (n /= 10);
    out.append(d, size_t(digits + sizeof digits - d));
}

// The cursor to a cell, 0-based.
inline void append_move(std::string& out, int row, int column) {
    char move[32];
    const int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
    if (n > 0) out.append(move, size_t(n));
}

} // namespace host::escape
