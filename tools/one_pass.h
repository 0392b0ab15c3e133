// The first pass of an animation, played the way the player plays it but
// with no waiting and no keyboard, and a look at the screen after every
// picture: for the frame export tool, the tests and the benchmarks.
// Header-only, so that each of them links just the player's own library.
#pragma once

#include <cstdint>

#include "display/display_state.h"
#include "flc/frame_walker.h"
#include "pc/pc.h"
#include "player/loading.h"
#include "player/playback.h"
#include "player/real_mode.h"

namespace one_pass {

// Loads `name` as the player does (from disk when from_disk, or when the
// whole file cannot be had in memory) and opens the graphics screen.  0 when
// ready; otherwise the player's message has been printed and the result is
// the player's exit code for it (10, or 20).  A whole-file read that comes
// up short, which the player answers by not playing, is 10 here (and sets
// *short_file).
inline int load(const char* name, bool from_disk, bool* short_file = nullptr) {
    reset_player_state();
    if (alloc_real_mode_buffer() == 0) {
        pc::stdout_write("DOS Memory allocation error!\n");
        return 20;
    }
    disk_mode = from_disk;
    if (!open_animation(name)) return 10;
    if (!prepare_buffers()) return 10;
    if (!disk_mode && load_whole_file(animation_file) != LoadResult::loaded) {
        if (short_file) *short_file = true;
        return 10;
    }
    frame_delay = 0;
    if (open_graphics_screen(flc_header.width, flc_header.height) == 0) {
        pc::stdout_printf("Unable to open graphics screen (%d x %d)\n", int(flc_header.width), int(flc_header.height));
        return 10;
    }
    return 0;
}

enum class PassEnd { done, stopped, out_of_memory };

// One pass from where the player's first pass starts (oframe1, or 128) to
// the end of the frames, after load(), through the player's own pass loop
// with no waiting and no keys.  on_picture() is called after every frame of
// type F1FA; returning false stops the pass there.
template <typename OnPicture> PassEnd play(OnPicture on_picture) {
    frame_delay = 0;
    PassHooks hooks;
    hooks.keys = false;
    hooks.after_picture = [](void* context) -> bool { return (*static_cast<OnPicture*>(context))(); };
    hooks.context = &on_picture;
    const PassOutcome outcome =
        disk_mode ? run_disk_pass(animation_file, hooks) : run_memory_pass(file_buffer, file_buffer_size, hooks);
    switch (outcome) {
    case PassOutcome::stopped: return PassEnd::stopped;
    case PassOutcome::out_of_memory: return PassEnd::out_of_memory;
    default: return PassEnd::done;
    }
}

// The screen and the file closed again, as the player leaves them.
inline void finish() {
    if (disk_mode) close_animation(animation_file);
    close_graphics_screen();
}

// Palette index of pixel (x, y) of the picture as the screen shows it.
inline uint8_t screen_pixel(const pc::ScreenView& view, int x, int y) {
    const size_t at = size_t(y + display_state.y_offset) * size_t(view.bytes_per_line) + size_t(x + display_state.x_offset);
    return at < view.video_memory_bytes ? view.video_memory[at] : 0;
}

} // namespace one_pass
