// The playback passes: where a pass starts, the delay from the header, the
// keys, and the passes over the file in memory or from disk.
#pragma once

#include <cstdint>

#include "flc/damage.h"
#include "player/player_state.h"

// The header's speed as timer ticks, 18 to the second, nearest tick.
int32_t delay_from_speed(const FlcHeader& header);

// A key from DOS, or 0; DOS is asked at most once per tick.
int poll_key();
// Acts on a key; true when it ends playback (Esc).
bool apply_key(int key);

// The file offset at which the next pass starts (clears first_pass when it
// hands out oframe1).
uint32_t pass_start_offset();

// How a pass ended.  Only `done` lets the next pass follow: a pass that
// reaches its end without a single frame of non-zero size would be repeated
// without end, showing nothing and, in disk mode, without ever looking at
// the keyboard.
enum class PassEnd {
    done,    // the frames ran out after at least one of non-zero size
    nothing, // no frame of non-zero size was found
    stopped, // Esc, or after_picture said so
    out_of_memory,
};

// What a caller that plays a file the way the player does, but is not the
// player, changes about a pass (the frame export tool, tests, benchmarks).
struct PassHooks {
    // Take keys between frames, as the player does.
    bool keys = true;
    // Called after every frame of type F1FA has been decoded; false ends the
    // pass there.
    bool (*after_picture)(void* context) = nullptr;
    void* context = nullptr;
    // Called after every frame of type F1FA with what its decoding met,
    // before after_picture; the player itself has no use for it.
    void (*after_decode)(void* context, const flc::FrameDamage& frame) = nullptr;
    void* decode_context = nullptr;
};

PassEnd play_memory_pass(const uint8_t* buffer, uint32_t size, const PassHooks& hooks = {});
PassEnd play_disk_pass(int32_t file, const PassHooks& hooks = {});
