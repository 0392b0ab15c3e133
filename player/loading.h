// Loading an animation: the file, its header, the frame buffer, and the
// frames either from the whole file in memory or one at a time from disk,
// into the fields of `player`.
#pragma once

#include <cstdint>

#include "player/player_state.h"

// Opens the file read-only and checks its header into player.flc_header.  On
// failure the message is printed and the file is closed again.
bool open_animation(const char* name);
// The frame buffer, and in memory mode the buffer for the whole file; when
// that cannot be had, player.disk_mode is set instead.  false: no frame buffer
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
// Disk mode: the next frame into player.file_buffer from byte 0, with one read.  On
// DiskFrame::frame, *size is the frame's size field and *arrived the number
// of bytes from byte 0 on that hold the file's data (the size field
// included); fewer than *size only for a frame cut short by the end of the
// file, which then ends the pass.
DiskFrame read_disk_frame(int32_t file, uint32_t* size, uint32_t* arrived);

void close_animation(int32_t file);
