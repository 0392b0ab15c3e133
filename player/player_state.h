// Every program-wide state of the player in one record: loading, the
// header and the picture, playback and pacing.  There is one instance; the
// display and the real-mode layer keep their own.
#pragma once

#include <cstdint>

#include "flc/flc_format.h"
#include "flc/frame_target.h"

// The format's records and constants, under the names the player knows
// them by.
using flc::BLACK;
using flc::BYTE_RUN;
using flc::CHUNK_HEADER_SIZE;
using flc::COLOR_256;
using flc::COLOR_64;
using flc::DELTA_FLC;
using flc::DELTA_FLI;
using flc::FLC_HEADER_SIZE;
using flc::FLC_ID;
using flc::FLI_COPY;
using flc::FLI_ID;
using flc::FlcHeader;
using flc::FlcPicture;
using flc::FRAME_HEADER_SIZE;
using flc::FRAME_TYPE;
using flc::MAX_FRAME_HEIGHT;
using flc::MAX_FRAME_WIDTH;
using flc::parse_flc_header;
using flc::PREFIX_TYPE;
using flc::PSTAMP;
using flc::ROW_SPAN_ROWS;
using flc::RowSpan;

struct PlayerState {
    // Set by -d, or when the whole file cannot be had in memory.
    bool disk_mode = false;
    // The whole file (memory mode), or one frame followed by the next
    // frame's size field (disk mode).
    uint8_t* file_buffer = nullptr;
    uint32_t file_buffer_size = 0;
    // Memory mode: what the whole-file read brought, for a read that came
    // up short.
    uint32_t bytes_loaded = 0;
    // Disk mode: the size field of the frame delivered next; 0 ends the pass.
    uint32_t next_frame_size = 0;
    // The DOS handle of the open animation file, -1 while none is open.
    int32_t animation_file = -1;
    // The file name exactly as typed.
    const char* animation_name = "";

    // The one header of the animation being played, read once at start-up.
    FlcHeader flc_header;
    // The current picture: flc_header.width x flc_header.height bytes, row
    // after row.
    uint8_t* frame_buffer = nullptr;
    // What the last delta chunk changed in each row.
    RowSpan row_spans[ROW_SPAN_ROWS] = {};

    // Wanted ticks between two pictures; 0: no waiting.
    int32_t frame_delay = 0;
    // Set at start; cleared by the first pass that starts at oframe1.
    bool first_pass = true;
    // The tick at which poll_key last asked DOS for a key.
    uint32_t last_key_tick = 0;
    // The tick at which the last picture finished reaching the screen.
    int32_t last_display_tick = 0;
    // The picture being played, numbered as in the first pass (a pass from
    // oframe2 starts at 2: its first picture was the ring frame's), and the
    // first pass's length once it has ended (0 before).
    int32_t picture_number = 0;
    int32_t pass_pictures = 0;
};

extern PlayerState player;

// The player, the display and the real-mode layer back to their start
// values, for a new run.  Buffers belong to the heap of the machine that
// granted them: a new run starts without any and never hands the old ones
// back.
void reset_player_state();
