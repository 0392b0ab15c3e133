// INT 10h text services over the colour text buffer at B800:0000: 80 x 25
// cells of character and attribute, the cursor of page 0 at 0040:0050 and its
// shape at 0040:0060.  Only page 0 exists; the monochrome mode uses the same
// buffer, since the programs reach the screen through the BIOS alone.
#include "pc/machine_state.h"
#include "pc/text_encoding.h"
#include "pc/text_screen.h"

#include <cstring>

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

const char32_t cp437_table[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void append_utf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out.push_back(char(u));
    } else if (u < 0x800) {
        out.push_back(char(0xC0 | (u >> 6)));
        out.push_back(char(0x80 | (u & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (u >> 12)));
        out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(char(0x80 | (u & 0x3F)));
    }
}

} // namespace

char32_t cp437_unicode(uint8_t code) { return cp437_table[code]; }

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
            append_utf8(out, ch == 0 ? U' ' : cp437_unicode(ch));
        }
        out.push_back('\n');
    }
    return out;
}

uint64_t bell_count() { return current_machine().bells; }

} // namespace pc
