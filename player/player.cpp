#include "player/player.h"

#include "display/display_state.h"
#include "flc/frame_walker.h"
#include "pc/pc.h"
#include "player/loading.h"
#include "player/playback.h"
#include "player/real_mode.h"

namespace {

void print_banner() {
    pc::stdout_write("\nFLC/FLI Animation Player for Montaqua.\n");
    pc::stdout_write("Version 3.02\n");
    pc::stdout_write("Esc ends playback; the keys 0 to 9 set the speed.\n\n");
}

void print_usage() {
    pc::stdout_write("Usage:  Cinerun FileName.FLC [-options]\n");
    pc::stdout_write("\nOptions:\n");
    pc::stdout_write("\t-d   play directly from disk (don't load into RAM)\n");
}

void print_header_dump(const char* name) {
    const FlcHeader& h = flc_header;
    pc::stdout_printf("FileName = %s\n", name);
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

void play() {
    if (disk_mode) {
        while (play_disk_pass(animation_file) == PassAnswer::go_on) {
        }
        close_animation(animation_file);
    } else {
        while (play_memory_pass(file_buffer, file_buffer_size) == PassAnswer::go_on) {
        }
    }
}

} // namespace

int run_player(int argc, char** argv) {
    reset_player_state();

    print_banner();
    if (argc < 2) {
        print_usage();
        return 20;
    }
    if (alloc_real_mode_buffer() == 0) {
        pc::stdout_write("DOS Memory allocation error!\n");
        return 20;
    }
    for (int i = 2; i < argc; ++i) {
        const char* option = argv[i];
        if (option[0] == '-' && (option[1] == 'd' || option[1] == 'D')) disk_mode = true;
    }

    const char* name = argv[1];
    if (!open_animation(name)) return 10;
    if (!prepare_buffers()) return 10;
    frame_delay = delay_from_speed(flc_header);

    bool loaded = true;
    if (!disk_mode) loaded = load_whole_file(animation_file) == LoadResult::loaded;

    if (loaded) {
        save_video_mode();
        if (open_graphics_screen(flc_header.width, flc_header.height) == 0) {
            pc::stdout_printf("Unable to open graphics screen (%d x %d)\n", int(flc_header.width),
                              int(flc_header.height));
            return 10;
        }
        play();
    }

    close_graphics_screen();
    restore_video_mode();
    print_header_dump(name);
    return 0;
}
