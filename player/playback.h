// The playback passes: where a pass starts, the delay from the header, the
// keys, and the passes over the file in memory or from disk.
#pragma once

#include <cstdint>

#include "flc/flc_format.h"

// Wanted ticks between two pictures; 0: no waiting.
extern int32_t frame_delay;
// Set at start; cleared by the first pass that starts at oframe1.
extern bool first_pass;
// The tick at which poll_key last asked DOS for a key.
extern uint32_t last_key_tick;

// The header's speed as timer ticks, 18 to the second, nearest tick.
int32_t delay_from_speed(const FlcHeader& header);

// A key from DOS, or 0; DOS is asked at most once per tick.
int poll_key();
// Acts on a key; true when it ends playback (Esc).
bool apply_key(int key);

// The file offset at which the next pass starts (clears first_pass when it
// hands out oframe1).
uint32_t pass_start_offset();

enum class PassAnswer { go_on, stop };
PassAnswer play_memory_pass(const uint8_t* buffer, uint32_t size);
PassAnswer play_disk_pass(int32_t file);

// The loop of the two passes above, open to a caller that plays a file the
// way the player does but does not run playback itself (the frame export
// tool, tests, benchmarks).
struct PassHooks {
    // Take keys between frames, as the player does.
    bool keys = true;
    // Called after every frame of type F1FA has been decoded; false ends the
    // pass there.
    bool (*after_picture)(void* context) = nullptr;
    void* context = nullptr;
};
enum class PassOutcome {
    frames_over, // the frames ran out after at least one of non-zero size
    nothing,     // no frame of non-zero size was found
    stopped,     // Esc, or after_picture said so
    out_of_memory,
};
PassOutcome run_memory_pass(const uint8_t* buffer, uint32_t size, const PassHooks& hooks);
PassOutcome run_disk_pass(int32_t file, const PassHooks& hooks);

void reset_playback_state();
