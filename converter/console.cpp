/*
 * Turns calls with rows and columns from 1 into BIOS calls that count from 0. Screen functions go
 * through video(), while wait_for_key raises the keyboard interrupt itself. The cursor position is
 * kept by the BIOS and read back when needed; the only state held here is text_attribute, which
 * colours text, erased cells and scrolled-in rows alike.
 */
#include "converter/console.h"

#include <algorithm>

#include "pc/pc.h"

namespace {

uint8_t text_attribute = 0x07;

// Works on its own copy of the registers and returns it after the interrupt, which is how callers
// get their results.
pc::Regs video(uint8_t ah, pc::Regs r = {}) {
    r.set_ah(ah);
    pc::int86(0x10, r);
    return r;
}

void bios_set_cursor(int row0, int col0) {
    pc::Regs r;
    r.set_bh(0);
    r.set_dh(uint8_t(row0));
    r.set_dl(uint8_t(col0));
    video(0x02, r);
}

void bios_read_cursor(int& row0, int& col0) {
    pc::Regs r = video(0x03);
    row0 = r.dh();
    col0 = r.dl();
}

// Function 09h leaves the cursor where it is, even for count above 1, so callers move it
// themselves.
void bios_put(uint8_t ch, uint8_t attribute, uint16_t count) {
    pc::Regs r;
    r.set_al(ch);
    r.set_bh(0);
    r.set_bl(attribute);
    r.set_cx(count);
    video(0x09, r);
}

// The whole screen up by `lines` in the current colours; 0 blanks it.
void scroll_screen(uint8_t lines) {
    pc::Regs r;
    r.set_al(lines);
    r.set_bh(text_attribute);
    r.set_cx(0);
    r.set_dh(screen_rows - 1);
    r.set_dl(screen_columns - 1);
    video(0x06, r);
}

// The cursor one row down, scrolling the screen at the last row.
void next_row(int& row0, int& col0) {
    // Changes only the caller's variables; the caller must still set the BIOS cursor. From row 24,
    // counted from 0, the screen scrolls and the row stays 24.
    col0 = 0;
    if (++row0 == screen_rows) {
        scroll_screen(1);
        row0 = screen_rows - 1;
    }
}

} // namespace

uint8_t current_video_mode() { return video(0x0F).al(); }

void set_bios_video_mode(uint8_t mode) {
    pc::Regs r;
    r.set_al(mode);
    video(0x00, r);
}

uint16_t current_cursor_shape() { return video(0x03).cx(); }

void set_cursor_shape(uint16_t shape) {
    pc::Regs r;
    r.set_cx(shape);
    video(0x01, r);
}

void set_colour(int foreground, int background) {
    // The background keeps three bits, leaving the attribute's top bit clear: foreground 14 on
    // background 1 gives 0x1E, and background 9 also counts as 1.
    text_attribute = uint8_t((background & 0x07) * 16 + (foreground & 0x0F));
}

void clear_screen() {
    scroll_screen(0);
    bios_set_cursor(0, 0);
}

void move_cursor(int row, int column) {
    row = std::clamp(row, 1, screen_rows);
    column = std::clamp(column, 1, screen_columns);
    bios_set_cursor(row - 1, column - 1);
}

int cursor_row() {
    int row0, col0;
    bios_read_cursor(row0, col0);
    return row0 + 1;
}

int cursor_column() {
    int row0, col0;
    bios_read_cursor(row0, col0);
    return col0 + 1;
}

void write_text(std::string_view text) {
    if (text.empty()) return;
    int row0, col0;
    bios_read_cursor(row0, col0);
    for (char c : text) {
        bios_set_cursor(row0, col0);
        bios_put(uint8_t(c), text_attribute, 1);
        // Wraps as soon as column 80 is filled, so 80 characters from column 1 of row 25 already
        // scroll the screen.
        if (++col0 == screen_columns) next_row(row0, col0);
    }
    bios_set_cursor(row0, col0);
}

void new_line() {
    int row0, col0;
    bios_read_cursor(row0, col0);
    next_row(row0, col0);
    bios_set_cursor(row0, col0);
}

void sound_bell() {
    pc::Regs r;
    r.set_al(0x07);
    r.set_bh(0);
    video(0x0E, r);
}

void erase_cells(int row, int column, int count) {
    if (count <= 0) return;
    int row0, col0;
    bios_read_cursor(row0, col0);
    move_cursor(row, column);
    // The cap of 2000 cells also keeps the count within 16 bits.
    bios_put(' ', text_attribute, uint16_t(std::min(count, screen_rows * screen_columns)));
    bios_set_cursor(row0, col0);
}

void blank_row(int row) {
    move_cursor(row, 1);
    write_text(blank_line);
    // blank_line leaves the last column alone, so that the row's new line
    // does not wrap twice; the row must still show empty
    erase_cell(row, screen_columns);
    // For row 25 this scrolls, so the blanked row ends up as row 24.
    new_line();
}

// ---- keyboard ----------------------------------------------------------------

uint16_t wait_for_key() {
    pc::Regs r;
    r.set_ah(0x00);
    pc::int86(0x16, r);
    return r.ax();
}
