// The screen and keys texrenew takes from the PC: the 80 x 25 colour text
// screen (through INT 10h) and the keyboard (INT 16h).  Rows and columns
// count from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// ---- text screen ----------------------------------------------------------
constexpr int screen_rows = 25;
constexpr int screen_columns = 80;

uint8_t current_video_mode();
// INT 10h AH = 00h; setting a mode clears the screen.
void set_bios_video_mode(uint8_t mode);
uint16_t current_cursor_shape();
void set_cursor_shape(uint16_t shape);

// Everything written afterwards takes this colour: background x 16 + foreground.
void set_colour(int foreground, int background);
// The whole screen in the current colour, cursor at row 1, column 1.
void clear_screen();
void move_cursor(int row, int column);
int cursor_row();
int cursor_column();
// Writes at the cursor in the current colour; the cursor wraps from column
// 80 to the next row, and past the last row the screen scrolls up.  Every
// byte is shown as its code page 437 glyph: text from files and typing never
// moves the cursor by itself or beeps.
void write_text(std::string_view text);
void new_line();
// Character 7 through the BIOS: a short beep, nothing shown.
void sound_bell();
// Puts spaces in the current colour over count cells from row, column on
// (running into the next rows, never past the screen); the cursor stays.
void erase_cells(int row, int column, int count);
inline void erase_cell(int row, int column) { erase_cells(row, column, 1); }

// 79 spaces: writing it and a new line blanks a row.
constexpr std::string_view blank_line =
    "                                                                               ";
// The row shows empty afterwards (column 80 included) and the cursor is at
// column 1 of the next row.
void blank_row(int row);

// ---- keyboard ----------------------------------------------------------------
// Keys are scan code << 8 | character code; cursor and function keys come
// as character code 0 (or E0h) with their scan code.
constexpr uint16_t key_scan(uint16_t key) { return uint16_t(key >> 8); }
constexpr uint8_t key_char(uint16_t key) { return uint8_t(key); }
constexpr bool key_is_extended(uint16_t key) {
    return key_char(key) == 0 || (key_char(key) == 0xE0 && key_scan(key) != 0);
}
constexpr uint8_t scan_left = 0x4B;

// Waits for the next key and takes it; nothing is echoed.
uint16_t wait_for_key();
