#include "converter/prompts.h"

#include "converter/console.h"
#include "converter/files.h"

namespace {

constexpr uint8_t key_enter = 0x0D;
constexpr uint8_t key_backspace = 0x08;
constexpr uint8_t key_escape = 0x1B;

int cell_index(int row, int column) { return (row - 1) * screen_columns + (column - 1); }
int row_of(int index) { return index / screen_columns + 1; }
int column_of(int index) { return index % screen_columns + 1; }
constexpr int screen_cells = screen_rows * screen_columns;

// The part of an entry that runs past the question's row wraps onto the rows
// below; those rows are cleared again once the entry is complete, so that
// the next question and the fixed rows of the screen stay where they belong.
// Characters that would fall past the last cell of the screen are kept in
// the entry but not shown: typing never scrolls the screen.
struct Echo {
    int first;  // cell of the first character typed
    int row;    // the question's row
};

void show_char(const Echo& echo, size_t index, char c) {
    int at = echo.first + int(index);
    if (at >= screen_cells) return;
    move_cursor(row_of(at), column_of(at));
    write_text(std::string_view(&c, 1));
}

void erase_char(const Echo& echo, size_t index) {
    int at = echo.first + int(index);
    if (at >= screen_cells) return;
    erase_cell(row_of(at), column_of(at));
}

void place_cursor(const Echo& echo, size_t typed) {
    int at = echo.first + int(typed);
    if (at >= screen_cells) at = screen_cells - 1;
    move_cursor(row_of(at), column_of(at));
}

} // namespace

std::string ask_line(std::string_view question) {
    write_text(question);
    Echo echo{cell_index(cursor_row(), cursor_column()), 0};
    echo.row = row_of(echo.first);
    // a question that ends at column 80 leaves the cursor on the next row
    if (!question.empty() && column_of(echo.first) == 1 && echo.row > 1) echo.row -= 1;
    std::string entry;
    for (;;) {
        uint16_t key = wait_for_key();
        if (key_is_extended(key)) {
            // Left takes back a character like Backspace; the other cursor
            // and function keys do nothing in a line
            if (key_scan(key) != scan_left || entry.empty()) continue;
            entry.pop_back();
            erase_char(echo, entry.size());
            place_cursor(echo, entry.size());
            continue;
        }
        uint8_t c = key_char(key);
        if (c == key_enter) break;
        if (c == key_backspace) {
            if (entry.empty()) continue;
            entry.pop_back();
            erase_char(echo, entry.size());
            place_cursor(echo, entry.size());
            continue;
        }
        if (c == key_escape) {
            while (!entry.empty()) {
                entry.pop_back();
                erase_char(echo, entry.size());
            }
            place_cursor(echo, 0);
            continue;
        }
        if (entry.size() >= max_typed_line) continue;
        show_char(echo, entry.size(), char(c));
        entry.push_back(char(c));
        place_cursor(echo, entry.size());
    }
    int last_row = entry.empty() ? echo.row : row_of(std::min(echo.first + int(entry.size()) - 1, screen_cells - 1));
    if (last_row > echo.row) erase_cells(echo.row + 1, 1, (last_row - echo.row) * screen_columns);
    move_cursor(echo.row, 1);
    new_line();
    return entry;
}

ConversionRequest ask_request() {
    ConversionRequest request;
    request.input_path = ask_line("    Input file to convert     : ");
    // From here on every error reaches the trap (the caller's); nothing
    // before this point can fail.
    DosFile probe = file_open(request.input_path, DosAccess::read);
    file_close(probe);
    request.output_path = ask_line("    Output file to save as    : ");
    std::string answer = ask_line("    Automatic pathnames (Y/N) : ");
    request.auto_paths = answer == "Y" || answer == "y";
    return request;
}

namespace {
std::string_view last_12(const std::string& path) {
    return path.size() <= 12 ? std::string_view(path) : std::string_view(path).substr(path.size() - 12);
}
} // namespace

void show_status_line(const ConversionRequest& request) {
    blank_row(19);
    blank_row(20);
    blank_row(21);
    set_colour(15, 7);
    move_cursor(19, 1);
    write_text("    Input File : ");
    write_text(last_12(request.input_path));
    new_line();
    move_cursor(19, 32);
    write_text("Output File : ");
    write_text(last_12(request.output_path));
    new_line();
    move_cursor(19, 60);
    write_text("Auto Path : ");
    write_text(request.auto_paths ? "ON" : "OFF");
    new_line();
}

bool ask_convert_another() {
    set_colour(2, 7);
    move_cursor(23, 1);
    write_text("    Conversion Complete - Convert another (Y/N)");
    new_line();
    // a key typed while the conversion ran answers at once
    uint16_t key = wait_for_key();
    if (key_is_extended(key)) return false;
    return key_char(key) == 'Y' || key_char(key) == 'y';
}
