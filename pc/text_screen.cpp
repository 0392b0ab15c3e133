// INT 10h text services over the colour text buffer at B800:0000: 80 x 25
// cells of character and attribute, the cursor of page 0 at 0040:0050 and its
// shape at 0040:0060.  Only page 0 exists; the monochrome mode uses the same
// buffer, since the programs reach the screen through the BIOS alone.
#include "pc/machine_state.h"
#include "pc/text_encoding.h"
#include "pc/text_screen.h"

#include <cstring>

#include "base/utf8.h"

namespace pc {

namespace {

constexpr int columns = text_columns;
constexpr int rows = text_rows;
constexpr uint8_t blank_attribute = 0x07; // light grey on black, as a mode set leaves it

bool text_mode_on() { return is_text_mode(current_machine().low[bda_video_mode]); }

uint8_t* cell(int row, int col) { return current_machine().low + text_buffer + uint32_t(row * columns + col) * 2; }

int cursor_col() { return current_machine().low[bda_cursor_pos]; }
int cursor_row() { return current_machine().low[bda_cursor_pos + 1]; }
void set_cursor(int row, int col) {
    current_machine().low[bda_cursor_pos] = uint8_t(col);
    current_machine().low[bda_cursor_pos + 1] = uint8_t(row);
}

void fill_row(int row, int left, int right, uint8_t attribute) {
    for (int c = left; c <= right; ++c) {
        uint8_t* p = cell(row, c);
        p[0] = ' ';
        p[1] = attribute;
    }
}

// AH=06h / 07h: the window from (top, left) to (bottom, right) moves up or
// down by `lines`; the rows that come in are blank in `attribute`; 0 lines,
// or more than the window holds, blanks the whole window.
void scroll_window(bool up, int lines, uint8_t attribute, int top, int left, int bottom, int right) {
    if (right >= columns) right = columns - 1;
    if (bottom >= rows) bottom = rows - 1;
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    if (lines == 0 || lines >= height) {
        for (int r = top; r <= bottom; ++r) fill_row(r, left, right, attribute);
        return;
    }
    size_t width_bytes = size_t(right - left + 1) * 2;
    if (up) {
        for (int r = top; r + lines <= bottom; ++r) std::memmove(cell(r, left), cell(r + lines, left), width_bytes);
        for (int r = bottom - lines + 1; r <= bottom; ++r) fill_row(r, left, right, attribute);
    } else {
        for (int r = bottom; r - lines >= top; --r) std::memmove(cell(r, left), cell(r - lines, left), width_bytes);
        for (int r = top; r < top + lines; ++r) fill_row(r, left, right, attribute);
    }
}

// AH=09h / 0Ah: `count` copies from the cursor on, running on into the next
// rows and stopping at the end of the screen; the cursor stays.
void write_repeated(uint8_t ch, uint8_t attribute, bool with_attribute, uint32_t count) {
    uint32_t at = uint32_t(cursor_row() * columns + cursor_col());
    uint32_t end = uint32_t(rows * columns);
    for (uint32_t i = 0; i < count && at + i < end; ++i) {
        uint8_t* p = current_machine().low + text_buffer + (at + i) * 2;
        p[0] = ch;
        if (with_attribute) p[1] = attribute;
    }
}

// AH=0Eh: bell, backspace, line feed and carriage return act; everything
// else is written with the attribute already in the cell, the cursor moves
// on, wraps at column 80 and scrolls the screen at the last row.
void teletype(uint8_t ch) {
    int row = cursor_row(), col = cursor_col();
    switch (ch) {
    case 0x07: ++current_machine().bells; return;
    case 0x08:
        if (col > 0) set_cursor(row, col - 1);
        return;
    case 0x0A: ++row; break;
    case 0x0D: col = 0; break;
    default:
        cell(row, col)[0] = ch;
        if (++col == columns) {
            col = 0;
            ++row;
        }
        break;
    }
    if (row == rows) {
        // the row that comes in takes the attribute of the cell under the cursor
        uint8_t attribute = cell(rows - 1, col)[1];
        scroll_window(true, 1, attribute, 0, 0, rows - 1, columns - 1);
        row = rows - 1;
    }
    set_cursor(row, col);
}

} // namespace

void text_reset() {
    for (int r = 0; r < rows; ++r) fill_row(r, 0, columns - 1, blank_attribute);
    set_cursor(0, 0);
    write_u16(bda_cursor_shape, 0x0607);
}

void text_int10(Regs& r) {
    if (!text_mode_on()) return;
    switch (r.ah()) {
    case 0x01: // cursor shape: CH start line (bit 5 hides it), CL end line
        current_machine().low[bda_cursor_shape] = r.cl();
        current_machine().low[bda_cursor_shape + 1] = r.ch();
        return;
    case 0x02:
        if (r.bh() != 0) return;
        set_cursor(r.dh() < rows ? r.dh() : rows - 1, r.dl() < columns ? r.dl() : columns - 1);
        return;
    case 0x03:
        r.set_dh(uint8_t(cursor_row()));
        r.set_dl(uint8_t(cursor_col()));
        r.set_ch(current_machine().low[bda_cursor_shape + 1]);
        r.set_cl(current_machine().low[bda_cursor_shape]);
        return;
    case 0x06:
    case 0x07:
        scroll_window(r.ah() == 0x06, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
        return;
    case 0x08: {
        const uint8_t* p = cell(cursor_row(), cursor_col());
        r.set_al(p[0]);
        r.set_ah(p[1]);
        return;
    }
    case 0x09: write_repeated(r.al(), r.bl(), true, r.cx()); return;
    case 0x0A: write_repeated(r.al(), 0, false, r.cx()); return;
    case 0x0E: teletype(r.al()); return;
    default: return;
    }
}

std::string text_screen_text() {
    std::string out;
    for (int r = 0; r < rows; ++r) {
        int last = columns - 1;
        while (last >= 0 && (cell(r, last)[0] == ' ' || cell(r, last)[0] == 0)) --last;
        for (int c = 0; c <= last; ++c) {
            uint8_t ch = cell(r, c)[0];
            base::append_utf8(out, ch == 0 ? U' ' : cp437_unicode(ch));
        }
        out.push_back('\n');
    }
    return out;
}

uint64_t bell_count() { return current_machine().bells; }

} // namespace pc
