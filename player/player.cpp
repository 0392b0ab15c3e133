/*
 * Takes a command line through one run of the player and returns its exit code. The phases share
 * the global `player`: loading fills in its header, buffers and delay, the screen is opened at the
 * header's size, and passes repeat for as long as each ends as done. A file that comes up short in
 * memory mode skips the screen and the passes, yet still ends with the header dump and
 * exit_played.
 */
#include "player/player.h"

#include <string>

#include "display/display.h"
#include "pc/desktop_hints.h"
#include "pc/pc.h"
#include "player/loading.h"
#include "runtime/real_mode.h"

namespace {

void print_banner() {
    pc::stdout_write("\nFLC/FLI Animation Player for Montaqua.\n");
    pc::stdout_printf("Version %s\n", player_version);
    pc::stdout_write("Esc ends playback; the keys 0 to 9 set the speed.\n\n");
}

// The size, speed and offsets go through int32_t, so a value of 2^31 or more prints as negative:
// 0xFFFFFFFF shows as -1.
void print_header_dump(const char* name) {
    const FlcHeader& h = player.flc_header;
    pc::stdout_printf("FileName = %s\n", pc::stdout_name(name).c_str());
    pc::stdout_printf("Header id = %04X\n", unsigned(h.id));
    pc::stdout_printf("file size = %d\n", int32_t(h.size));
    pc::stdout_printf("frames = %d\n", int(h.frames));
    pc::stdout_printf("frame width = %d\n", int(h.width));
    pc::stdout_printf("frame height = %d\n", int(h.height));
    pc::stdout_printf("frame depth = %d\n", int(h.depth));
    pc::stdout_printf("flags = %d\n", int(h.flags));
    pc::stdout_printf("speed = %d\n", int32_t(h.speed));
    pc::stdout_printf("aspectx = %d\n", int(h.aspectx));
    pc::stdout_printf("aspecty = %d\n", int(h.aspecty));
    pc::stdout_printf("oframe1 = %d\n", int32_t(h.oframe1));
    pc::stdout_printf("oframe2 = %d\n", int32_t(h.oframe2));
}

} // namespace

int start_player() {
    reset_player_state();
    if (alloc_real_mode_buffer() == 0) {
        pc::stdout_write("DOS Memory allocation error!\n");
        return exit_cannot_start;
    }
    return 0;
}

LoadEnd load_animation(const char* name) {
    if (!open_animation(name)) return LoadEnd::failed;
    if (!prepare_buffers()) return LoadEnd::failed;
    player.frame_delay = delay_from_speed(player.flc_header);
    // disk_mode must be tested after prepare_buffers, which sets it when the heap has no room for
    // the whole file.
    if (!player.disk_mode && load_whole_file(player.animation_file) != LoadResult::loaded) return LoadEnd::short_file;
    return LoadEnd::ready;
}

bool open_screen() {
    if (open_graphics_screen(player.flc_header.width, player.flc_header.height) != 0) {
        // a window may zoom to the picture, which sits centred in a larger mode
        pc::set_picture_area(display.screen.x_offset, display.screen.y_offset, player.flc_header.width,
                             player.flc_header.height);
        return true;
    }
    pc::stdout_printf("Unable to open graphics screen (%d x %d)\n", int(player.flc_header.width),
                      int(player.flc_header.height));
    return false;
}

// With oframe1 set, a first pass of 11 pictures stores 11; later passes begin at oframe2 with the
// count already at 1.
PassEnd play_pass(const PassHooks& hooks) {
    const PassEnd end = player.disk_mode ? play_disk_pass(player.animation_file, hooks)
                                         : play_memory_pass(player.file_buffer, player.file_buffer_size, hooks);
    // the first pass played through is the loop's length
    if (end == PassEnd::done && player.pass_pictures == 0) player.pass_pictures = player.picture_number;
    return end;
}

void end_playback() {
    if (player.disk_mode) close_animation(player.animation_file);
}

int run_player(int argc, char** argv) {
    // a run that ends at the usage text keeps nothing of an earlier run
    reset_player_state();
    print_banner();
    if (argc < 2) {
        pc::stdout_write(usage_text);
        return exit_cannot_start;
    }
    if (int code = start_player()) return code;
    pc::set_window_title(std::string("Cinerun - ") + argv[1]);
    pc::set_picture_name(argv[1]);
    // Read after start_player, whose reset would undo the choice, and before load_animation, which
    // picks its buffers by it. Only the letter after the dash counts; other options are passed
    // over silently.
    for (int i = 2; i < argc; ++i) {
        const char* option = argv[i];
        if (option[0] == '-' && (option[1] == 'd' || option[1] == 'D')) player.disk_mode = true;
    }

    const char* name = argv[1];
    const LoadEnd load = load_animation(name);
    if (load == LoadEnd::failed) return exit_cannot_play;
    if (load == LoadEnd::ready) {
        save_video_mode();
        if (!open_screen()) return exit_cannot_play;
        // Esc, a pass without frames and a lack of memory all end this loop, with the same exit
        // code.
        while (play_pass() == PassEnd::done) {
        }
        end_playback();
    } else {
        // beside the player's own message, which stays as it is: what is
        // missing, and the way to play the rest
        const auto missing = player.flc_header.size - player.bytes_loaded;
        // After a failed read bytes_loaded is 0, so the whole size counts as missing.
        pc::note_stderr("Cinerun: " + pc::stderr_name(name) + " is " + std::to_string(missing) +
                        (missing == 1 ? " byte" : " bytes") + " shorter than its header says; -d plays what it holds\n");
    }

    restore_video_mode();
    // Comes after the restore, so the text is not written while the graphics screen is up.
    print_header_dump(name);
    return exit_played;
}
