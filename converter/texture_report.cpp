#include "converter/texture_report.h"

#include "converter/console.h"
#include "converter/prompts.h"

namespace {

constexpr int report_row = 21;
constexpr std::string_view report_start = "    Found a V";
constexpr std::string_view report_version_end = ".0 texture : ";
// A long old name wraps onto the rows below the report, and the question
// follows it.  Only a name so long that the question and its answer would
// push the screen up (more than 212 characters) shows its last characters,
// as the status line does with long paths.
constexpr size_t report_name_room = 3 * screen_columns - 1 - report_start.size() - 1 - report_version_end.size();

} // namespace

void show_texture_found(char version_char) {
    set_colour(12, 7);
    move_cursor(report_row, 1);
    write_text(report_start);
    write_text(std::string_view(&version_char, 1));
    write_text(report_version_end);
}

std::string ask_new_texture_name(std::string_view old_name) {
    std::string_view shown = old_name;
    if (shown.size() > report_name_room) shown = shown.substr(shown.size() - report_name_room);
    write_text(shown);
    new_line();
    set_colour(8, 7);
    std::string typed = ask_line("    new name : ");
    blank_row(report_row);
    blank_row(report_row + 1);
    return typed;
}
