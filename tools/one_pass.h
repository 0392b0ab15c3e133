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

namespace detail {
template <typename OnPicture>
bool play_frame(const uint8_t* frame, uint32_t size, uint32_t held, uint64_t offset, OnPicture& on_picture) {
    const uint16_t type = get_u16(frame + 4);
    if (type == FRAME_TYPE) {
        decode_frame(frame, held, 0);
        return on_picture();
    }
    if (type != PREFIX_TYPE)
        pc::stdout_printf("Offset %d, unknown hunk %x, size %d\n", int32_t(offset), unsigned(type), int32_t(size));
    return true;
}
} // namespace detail

enum class PassEnd { done, stopped, out_of_memory };

// One pass from where the player's first pass starts (oframe1, or 128) to
// the end of the frames, after load().  on_picture() is called after every
// frame of type F1FA; returning false stops the pass there.
template <typename OnPicture> PassEnd play(OnPicture on_picture) {
    const uint32_t start = pass_start_offset();
    if (!disk_mode) {
        const uint64_t end = file_buffer_size;
        uint64_t p = start;
        // only frames whose size and type lie in the buffer; one that runs
        // past it is walked as far as the buffer goes
        while (p + 6 <= end) {
            const uint32_t s = get_u32(file_buffer + p);
            const uint32_t held = uint32_t(s < end - p ? s : end - p);
            if (!detail::play_frame(file_buffer + p, s, held, p, on_picture)) return PassEnd::stopped;
            if (s == 0) break;
            p += s;
        }
        return PassEnd::done;
    }
    if (start_disk_frames(animation_file, start) == DiskStart::out_of_memory) return PassEnd::out_of_memory;
    uint64_t offset = start;
    for (;;) {
        uint32_t s = 0, arrived = 0;
        switch (read_disk_frame(animation_file, &s, &arrived)) {
        case DiskFrame::end_of_pass: return PassEnd::done;
        case DiskFrame::out_of_memory: return PassEnd::out_of_memory;
        case DiskFrame::frame: break;
        }
        // a frame whose type never arrived is the cut-off end of the file
        if (arrived >= 6 && !detail::play_frame(file_buffer, s, s < arrived ? s : arrived, offset, on_picture))
            return PassEnd::stopped;
        offset += s;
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
