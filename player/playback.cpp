#include "player/playback.h"

#include "flc/frame_delay.h"
#include "flc/frame_walker.h"
#include "base/little_endian.h"
#include "pc/pc.h"
#include "player/frame_output.h"
#include "player/loading.h"
#include "runtime/dos_files.h"
#include "runtime/real_mode.h"

namespace {

// One frame of a pass: `size` is its size field, `held` the bytes of it
// that lie in memory (fewer only for a frame cut short).  false when the
// caller's hook ends the pass after it.
bool play_frame(const uint8_t* frame, uint32_t size, uint32_t held, uint64_t offset, const PassHooks& hooks) {
    const uint16_t type = get_u16(frame + flc::frame_at::TYPE);
    if (type == FRAME_TYPE) {
        ++player.picture_number;
        // what the walk met is for checkers; the player plays on regardless
        const flc::Damage damage = flc::decode_frame({frame, held}, player.frame_delay, player_frame_target());
        if (hooks.after_decode) hooks.after_decode(hooks.decode_context, {offset, held, damage});
        // a frame of colours alone says nothing when it is out: said here
        announce_picture();
        if (hooks.after_picture && !hooks.after_picture(hooks.context)) return false;
    } else if (type != PREFIX_TYPE) {
        pc::stdout_printf("Offset %d, unknown hunk %x, size %d\n", int32_t(offset), unsigned(type),
                          int32_t(size));
    }
    return true;
}

// After every frame: a key, if one is waiting; true on Esc.
bool key_ends_playback(const PassHooks& hooks) { return hooks.keys && apply_key(poll_key()); }

} // namespace

int32_t delay_from_speed(const FlcHeader& header) { return flc::player_delay_ticks(header); }

int poll_key() {
    const uint32_t now = read_tick_count();
    if (now == player.last_key_tick) return 0;
    player.last_key_tick = now;
    if (!dos_input_waiting()) return 0;
    return dos_read_input();
}

bool apply_key(int key) {
    if (key == 27) return true;
    if (key == '0') player.frame_delay = 0;
    else if (key >= '1' && key <= '9') player.frame_delay = 10 - (key - '0');
    return false;
}

uint32_t pass_start_offset() {
    player.picture_number = 0;
    if (player.flc_header.oframe1 == 0) return FLC_HEADER_SIZE;
    if (player.first_pass) {
        player.first_pass = false;
        return player.flc_header.oframe1;
    }
    player.picture_number = 1;
    return player.flc_header.oframe2;
}

PassEnd play_memory_pass(const uint8_t* buffer, uint32_t size, const PassHooks& hooks) {
    const uint64_t end = size;
    uint64_t p = pass_start_offset();
    bool played = false;
    for (;;) {
        // The frame's size and type must lie in the buffer before they are read.
        if (p + 6 > end) return played ? PassEnd::done : PassEnd::nothing;
        const uint32_t s = get_u32(buffer + p);
        // a frame that runs past the buffer is walked as far as the buffer goes
        const uint32_t held = uint32_t(s < end - p ? s : end - p);
        if (!play_frame(buffer + p, s, held, p, hooks) || key_ends_playback(hooks)) return PassEnd::stopped;
        if (s == 0) return played ? PassEnd::done : PassEnd::nothing;
        played = true;
        p += s; // 64 bits: cannot wrap back into the buffer
        if (p >= end) return PassEnd::done;
    }
}

PassEnd play_disk_pass(int32_t file, const PassHooks& hooks) {
    const uint32_t start = pass_start_offset();
    if (start_disk_frames(file, start) == DiskStart::out_of_memory) return PassEnd::out_of_memory;
    uint64_t offset = start;
    bool played = false;
    for (;;) {
        uint32_t s = 0, arrived = 0;
        switch (read_disk_frame(file, &s, &arrived)) {
        case DiskFrame::end_of_pass: return played ? PassEnd::done : PassEnd::nothing;
        case DiskFrame::out_of_memory: return PassEnd::out_of_memory;
        case DiskFrame::frame: break;
        }
        played = true;
        // A frame whose type never arrived is the cut-off end of the file.
        if (arrived >= 6 && !play_frame(player.file_buffer, s, s < arrived ? s : arrived, offset, hooks))
            return PassEnd::stopped;
        if (key_ends_playback(hooks)) return PassEnd::stopped;
        offset += s;
    }
}
