/*
 * Runs the whole dialogue: it records the video mode and cursor shape found at the start, draws
 * the title screen, then takes jobs in a loop. A job goes from the questions through the status
 * line and the conversion to the completion question. A FileError is caught inside the loop, so
 * the user can usually start over, while ended key input is caught outside it and finishes the
 * program. Each return passes through end_program, which closes files and restores the recorded
 * state.
 */
#include "converter/flow.h"

#include <string>

#include "converter/console.h"
#include "converter/conversion_request.h"
#include "converter/convert.h"
#include "converter/error_trap.h"
#include "converter/files.h"
#include "converter/prompts.h"
#include "pc/pc.h"

const std::array<std::string_view, 110> catalogue_names = {
    "ALGAE",  "AMBER",   "ANVIL",    "ASHWOOD", "ASPHALT", "BAMBOO",  "BARK",     "BASALT", "BIRCH",
    "BONE",   "BRASS",   "BRICK",    "BRONZE",  "BURLAP",  "CANVAS",  "CARPET",   "CEDAR",  "CHALK",
    "CHROME", "CINDER",  "CLAY",     "COBBLE",  "COPPER",  "CORAL",   "CORK",     "CRATE",  "CRYSTAL",
    "DENIM",  "DIRT",    "DUNE",     "EBONY",   "EMBER",   "FELT",    "FERN",     "FLINT",  "FROST",
    "GNEISS", "GOLD",    "GRANITE",  "GRASS",   "GRAVEL",  "GRID",    "HEDGE",    "HEMP",   "ICE",
    "IRON",   "IVORY",   "IVY",      "JADE",    "JASPER",  "JUTE",    "KELP",     "LAVA",   "LEAD",
    "LEATHER", "LICHEN", "LINEN",    "MAHOGANY", "MAPLE",  "MARBLE",  "MESH",     "MOSS",   "MUD",
    "NICKEL", "OAK",     "OBSIDIAN", "ONYX",    "PAPER",   "PEBBLE",  "PEWTER",   "PINE",   "PLASTER",
    "PLATE",  "QUARTZ",  "RATTAN",   "REED",    "RIVET",   "ROPE",    "RUBBER",   "RUST",   "SAND",
    "SHALE",  "SILK",    "SILVER",   "SLATE",   "SLIME",   "SNOW",    "SOIL",     "STEEL",  "STONE",
    "STRAW",  "STUCCO",  "SUEDE",    "TAR",     "TEAK",    "TERRAZZO", "THATCH",  "TILE",   "TIN",
    "TWEED",  "VELVET",  "VINYL",    "WALNUT",  "WAX",     "WICKER",  "WILLOW",   "WOOL",   "YEW",
    "ZINC",   "ZIRCON",
};

namespace {

constexpr int catalogue_per_line = 8;
// The longest names, such as MAHOGANY, have 8 letters, so a pitch of 9 leaves at least one space
// between columns. A line is at most 4 + 7 * 9 + 8 = 75 characters long.
constexpr int catalogue_pitch = 9;
constexpr uint8_t double_horizontal = 205; // code page 437

std::string heading_line() {
    std::string line(32, char(double_horizontal));
    line += "  ZYB Textures  ";
    line.append(32, char(double_horizontal));
    return line;
}

std::string catalogue_line(size_t first) {
    std::string line = "    ";
    // 110 names make 13 full lines and a last one that starts at index 104 and holds 6.
    size_t end = std::min(first + catalogue_per_line, catalogue_names.size());
    for (size_t i = first; i < end; ++i) {
        line += catalogue_names[i];
        // The subtraction is unsigned: a name longer than the pitch would turn it into a huge
        // count.
        if (i + 1 < end) line.append(catalogue_pitch - catalogue_names[i].size(), ' ');
    }
    return line;
}

} // namespace

void show_title_screen() {
    // a monochrome adapter starts in mode 7 and keeps it
    set_bios_video_mode(current_video_mode() == 7 ? 7 : 3);
    set_colour(15, 7);
    clear_screen();
    set_colour(15, 7);
    move_cursor(1, 20);
    write_text(title_line);
    new_line();
    set_colour(9, 7);
    new_line();
    write_text(heading_line());
    new_line();
    // The heading is 32 + 16 + 32 = 80 characters and fills its row, so the cursor is placed
    // explicitly afterwards. The 14 catalogue lines then take rows 4 to 17, clear of the questions
    // on row 19.
    move_cursor(4, 1);
    for (size_t first = 0; first < catalogue_names.size(); first += catalogue_per_line) {
        write_text(catalogue_line(first));
        new_line();
    }
}

namespace {

struct StartState {
    uint8_t video_mode = 3;
    uint16_t cursor_shape = 0x0607;
};

enum class TrapAnswer { new_job, end_program };

// The beep, the message of the kind on row 23 and the wait for a key; the
// answer says where the program goes next.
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

int end_program(const StartState& start, int status) {
    close_all_files();
    discard_unfinished_output();
    set_cursor_shape(start.cursor_shape);
    // Must match the choice in show_title_screen. A start in mode 1, for example, ran in mode 3,
    // so the two differ and mode 1 is set again.
    uint8_t used = start.video_mode == 7 ? 7 : 3;
    // another mode at the start is set again (which clears the screen);
    // otherwise the last messages stay showing
    if (start.video_mode != used) set_bios_video_mode(start.video_mode);
    return status;
}

} // namespace

int run_converter() {
    // Declared outside the try so that the InputEnded handler can restore it as well.
    StartState start;
    try {
        start.video_mode = current_video_mode();
        start.cursor_shape = current_cursor_shape();
        show_title_screen();
        for (;;) {
            blank_row(19);
            blank_row(20);
            blank_row(21);
            move_cursor(19, 1);
            set_colour(8, 7);
            try {
                ConversionRequest request = ask_request();
                show_status_line(request);
                convert_texture_file(request);
                if (!ask_convert_another()) return end_program(start, exit_after_no);
                blank_row(23);
            } catch (const FileError& error) {
                // the old output is as it was, and nothing is left beside it
                close_all_files();
                discard_unfinished_output();
                // The wait for a key in this call can itself end in InputEnded; the outer try
                // still covers it. When the answer is end_program, files are closed and output
                // discarded a second time, so both calls have to bear repeating.
                if (report_file_error(error.kind) == TrapAnswer::end_program)
                    return end_program(start, exit_after_error);
            }
        }
    } catch (const pc::InputEnded&) {
        return end_program(start, exit_keys_ended);
    }
}
