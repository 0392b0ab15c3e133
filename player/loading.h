// Loading an animation: the file, its header, the frame buffer, and the
// frames either from the whole file in memory or one at a time from disk.
// Everything here is program-wide state that lives from start-up to exit;
// a tool that plays a file the way the player does calls these in the same
// order as run_player does.
#pragma once

#include <cstdint>

#include "flc/flc_format.h"

// Set by -d, or when the whole file cannot be had in memory.
extern bool disk_mode;
// The whole file (memory mode), or one frame followed by the next frame's
// size field (disk mode).
extern uint8_t* file_buffer;
extern uint32_t file_buffer_size;
// Disk mode: the size field of the frame delivered next; 0 ends the pass.
extern uint32_t next_frame_size;
// The DOS handle of the open animation file, -1 while none is open.
extern int32_t animation_file;
// The file name exactly as typed.
extern const char* animation_name;

// Opens the file read-only and checks its header into flc_header.  On
// failure the message is printed and the file is closed again.
bool open_animation(const char* name);
// The frame buffer, and in memory mode the buffer for the whole file; when
// that cannot be had, disk_mode is set instead.  false: no frame buffer
// (message printed).
bool prepare_buffers();

enum class LoadResult { loaded, short_read };
// Memory mode: the whole file in one read; closes the file when it is all
// there.
LoadResult load_whole_file(int32_t file);

enum class DiskStart { ready, out_of_memory };
// Disk mode, at the start of every pass: the buffer on the first pass, one
// seek, and the size field of the first frame.
DiskStart start_disk_frames(int32_t file, uint32_t offset);

enum class DiskFrame { frame, end_of_pass, out_of_memory };
// Disk mode: the next frame into file_buffer from byte 0, with one read.  On
// DiskFrame::frame, *size is the frame's size field and *arrived the number
// of bytes from byte 0 on that hold the file's data (the size field
// included); fewer than *size only for a frame cut short by the end of the
// file, which then ends the pass.
DiskFrame read_disk_frame(int32_t file, uint32_t* size, uint32_t* arrived);

void close_animation(int32_t file);

// Every program-wide state of the player (loading, playback, real-mode
// layer, frame walker, display) back to its start value, for a new run.
void reset_player_state();
