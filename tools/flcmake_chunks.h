// The writer's one set of chunk encoders: the smallest chunk data for one
// picture as run-length rows, the two line deltas and palette changes.  Each
// row is planned by a shortest path over its columns (skips, repeats and
// literal stretches, within the packet limits of the format), so a packet is
// never chosen just because it fits.  No count byte is 0x80: some readers
// misread it.  Each function returns the data of one chunk, without its
// 6-byte header.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace flcmake {

// BYTE_RUN: every row, each led by its packet count (0 when more than 255).
std::vector<uint8_t> byte_run(const uint8_t* pixels, int width, int height);
// The least size byte_run can have for a picture of this size; lets a frame
// skip planning it when a delta is already no larger.
size_t byte_run_lower_bound(int width, int height);

// DELTA_FLC: the changed rows as word packets, line skips between them.
// nullopt when a row would need more packets than its count word holds, or
// (on an odd width) changes from its first column to its last.
std::optional<std::vector<uint8_t>> delta_flc(const uint8_t* before, const uint8_t* after, int width, int height);
// DELTA_FLI: the rows from the first to the last changed one, byte packets.
// nullopt when a row would need more than 255 packets.
std::optional<std::vector<uint8_t>> delta_fli(const uint8_t* before, const uint8_t* after, int width, int height);

// COLOR_256 / COLOR_64: one packet per stretch of changed entries (a gap
// costs 3 bytes an entry, a new packet 2).  Palettes are 768 components in
// the file's own scale; before null means every entry.  Empty when nothing
// changed.
std::vector<uint8_t> palette_changes(const uint8_t* before, const uint8_t* after);

} // namespace flcmake
