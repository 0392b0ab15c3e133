// The first pass of an animation, played the way the player plays it but
// with no waiting and no keyboard, and a look at the screen after every
// picture: for the frame export tool, the tests and the benchmarks.  It
// runs the player's own phases; header-only, so that each of them links
// just the player's own library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "display/display.h"
#include "pc/attach.h"
#include "player/player.h"

namespace one_pass {

// Loads `name` as the player does (from disk when from_disk, or when the
// whole file cannot be had in memory) and opens the graphics screen.  0 when
// ready; otherwise the player's message has been printed and the result is
// the player's exit code for it (exit_cannot_play or exit_cannot_start).  A
// whole-file read that comes up short, which the player answers by not
// playing, is exit_cannot_play here (and sets *short_file).
inline int load(const char* name, bool from_disk, bool* short_file = nullptr) {
    if (int code = start_player()) return code;
    player.disk_mode = from_disk;
    switch (load_animation(name)) {
    case LoadEnd::ready: break;
    case LoadEnd::failed: return exit_cannot_play;
    case LoadEnd::short_file:
        if (short_file) *short_file = true;
        return exit_cannot_play;
    }
    player.frame_delay = 0;
    return open_screen() ? 0 : exit_cannot_play;
}

using PassEnd = ::PassEnd;

// One pass from where the player's first pass starts (oframe1, or 128) to
// the end of the frames, after load(), through the player's own pass loop
// with no waiting and no keys.  on_picture() is called after every frame of
// type F1FA; returning false stops the pass there.  With `decoded`, what
// every F1FA frame's decoding met is added to it in file order, so that a
// damage report need not decode the frames a second time.
template <typename OnPicture> PassEnd play(OnPicture on_picture, std::vector<flc::FrameDamage>* decoded = nullptr) {
    player.frame_delay = 0;
    PassHooks hooks;
    hooks.keys = false;
    hooks.after_picture = [](void* context) -> bool { return (*static_cast<OnPicture*>(context))(); };
    hooks.context = &on_picture;
    if (decoded) {
        hooks.after_decode = [](void* context, const flc::FrameDamage& frame) {
            static_cast<std::vector<flc::FrameDamage>*>(context)->push_back(frame);
        };
        hooks.decode_context = decoded;
    }
    return play_pass(hooks);
}

// The file closed again, as the player leaves it; the screen stays as the
// last picture left it.
inline void finish() { end_playback(); }

// The whole file as load() read it into memory, or nothing when it plays
// from disk.
inline std::span<const uint8_t> loaded_file() {
    if (player.disk_mode || !player.file_buffer || player.bytes_loaded != player.flc_header.size) return {};
    return {player.file_buffer, player.bytes_loaded};
}

// Palette index of pixel (x, y) of the picture as the screen shows it.
inline uint8_t screen_pixel(const pc::ScreenView& view, int x, int y) {
    const size_t at = size_t(y + display.screen.y_offset) * size_t(view.bytes_per_line) + size_t(x + display.screen.x_offset);
    return at < view.video_memory_bytes ? view.video_memory[at] : 0;
}

// Row y of the picture as the screen shows it, width pixels into `to`; what
// lies outside video memory reads as 0.
inline void screen_row(const pc::ScreenView& view, int y, uint8_t* to, int width) {
    const size_t at = size_t(y + display.screen.y_offset) * size_t(view.bytes_per_line) + size_t(display.screen.x_offset);
    const size_t have = at < view.video_memory_bytes ? std::min(size_t(width), view.video_memory_bytes - at) : 0;
    if (have > 0) std::memcpy(to, view.video_memory + at, have);
    if (have < size_t(width)) std::memset(to + have, 0, size_t(width) - have);
}

} // namespace one_pass
