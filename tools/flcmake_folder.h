// A folder as flcmake's input: the numbered pictures flcframes writes
// (0001.png, 0002.png, ...) in their order, and its timing.tsv, which says
// how long each picture shows and which one is the ring frame's return to
// the first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace flcmake {

struct FolderTable {
    size_t rows = 0;
    uint64_t total_ms = 0;            // the file_ms column's sum: the exact time, drift-free
    bool kinds_known = false;         // the table has its kind column
    std::optional<std::string> ring;  // the picture that is the ring frame's return, by name
};

struct Folder {
    std::vector<std::string> pictures;  // paths, in order, the ring's return left out
    std::optional<FolderTable> table;   // none when the folder has no timing.tsv
    std::string ring_left_out;          // the picture left out as the ring's return
};

// false with the reason in `why` when the folder cannot be read, holds no
// numbered picture, or has a timing table it cannot use.
bool read_folder(const std::string& dir, Folder& folder, std::string& why);

// The text of a timing.tsv: its sum, its kinds and ring, and the pictures
// it names in order.
bool read_timing_table(const std::string& text, FolderTable& table, std::vector<std::string>& names, std::string& why);

// The one delay of the file the table was taken from: in ms, or in 1/70 s
// for a .fli; rounded to the nearest.
uint32_t table_speed(const FolderTable& table, bool fli);

}  // namespace flcmake
