/*
 * Lists the numbered pictures of a folder in order and reads the timing table that may lie beside
 * them. read_folder collects and sorts the names, has read_timing_table parse timing.tsv if there
 * is one, and uses the result twice: to leave the ring picture out and to check that the table
 * fits the folder. table_speed is a separate step that turns the sum of a table already read into
 * one delay.
 */
#include "tools/flcmake_folder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "base/shown_name.h"
#include "tools/command_line.h"
#include "tools/flcmake_input.h"

namespace flcmake {

namespace {

// NNNN.png, as flcframes names them; the number, or -1.
long long picture_number(const std::string& name) {
    if (name.size() < 5 || !command_line::ends_with_ci(name, ".png")) return -1;
    const std::string digits = name.substr(0, name.size() - 4);
    long long n = 0;
    if (!command_line::whole_number(digits, 0, 999999999, n)) return -1;
    return n;
}

// The result has one field more than the text has separators: an empty text gives one empty field,
// and two tabs in a row enclose an empty one.
std::vector<std::string> split(const std::string& line, char by) {
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == by)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

}  // namespace

bool read_timing_table(const std::string& text, FolderTable& table, std::vector<std::string>& names, std::string& why) {
    table = FolderTable{};
    names.clear();
    std::vector<std::string> lines = split(text, '\n');
    // A closing newline leaves one empty line behind it, which is dropped; a further blank line
    // after the rows stays and is refused below for its field count.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (std::string& l : lines)
        if (!l.empty() && l.back() == '\r') l.pop_back();
    if (lines.empty() ||
        (lines[0] != "picture\tfile_ms\tplayer_ms" && lines[0] != "picture\tfile_ms\tplayer_ms\tkind")) {
        why = "its first line is not the header picture, file_ms, player_ms (and kind)";
        return false;
    }
    table.kinds_known = lines[0].size() > std::string("picture\tfile_ms\tplayer_ms").size();
    const size_t columns = table.kinds_known ? 4 : 3;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = split(lines[i], '\t');
        long long ms = 0, player = 0;
        // A row too short to have a kind passes here, so that f[3] is not read past the end; the
        // column count in the next test refuses it.
        const bool kind_ok = !table.kinds_known || f.size() < 4 || f[3] == "frame" || f[3] == "ring";
        if (f.size() != columns || !command_line::whole_number(f[1], 0, UINT32_MAX, ms) ||
            !command_line::whole_number(f[2], 0, UINT32_MAX, player) || !kind_ok) {
            why = "line " + std::to_string(i + 1) + " is not a picture, two times in ms" +
                  (table.kinds_known ? std::string(" and frame or ring") : std::string());
            return false;
        }
        if (table.kinds_known && f[3] == "ring") {
            if (table.ring) {
                why = "line " + std::to_string(i + 1) + " names a second ring picture";
                return false;
            }
            table.ring = f[0];
        }
        // The ring picture is listed and its time counted like the others, so the names can be set
        // against all the numbered files of the folder.
        names.push_back(f[0]);
        table.total_ms += uint64_t(ms);
        ++table.rows;
    }
    if (table.rows == 0) {
        why = "it has no picture";
        return false;
    }
    return true;
}

// The mean time of a row, rounded by adding half the divisor: 100 ms over 3 rows gives 203000 /
// 6000 = 33 ms, or 17000 / 6000 = 2 units for a .fli. The table needs at least one row, or the
// divisor is 0; read_timing_table returns true only for such a table.
uint32_t table_speed(const FolderTable& table, bool fli) {
    const uint64_t units = fli ? 70 : 1000;
    const uint64_t den = 1000 * table.rows;
    return uint32_t(std::min<uint64_t>((table.total_ms * units * 2 + den) / (2 * den), fli ? 65535 : UINT32_MAX));
}

bool read_folder(const std::string& dir, Folder& folder, std::string& why) {
    namespace fs = std::filesystem;
    folder = Folder{};
    const std::string shown = base::shown_name(dir);
    std::error_code ec;
    std::vector<std::pair<long long, std::string>> numbered;
    // An error while stepping ends the loop and stays in ec for the test after it. The type query
    // has its own code, so a failure there does not stop the walk.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const long long n = picture_number(name);
        std::error_code type_ec;
        if (n >= 0 && !it->is_directory(type_ec)) numbered.emplace_back(n, name);
    }
    if (ec) {
        why = "cannot read the folder " + shown + ": " + ec.message();
        return false;
    }
    // The walk comes in no set order. Sorting by number puts 10.png after 9.png, and equal numbers
    // go by name.
    std::sort(numbered.begin(), numbered.end());
    const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    const std::string table_path = base + "timing.tsv";
    std::vector<std::string> table_names;
    if (fs::exists(table_path, ec)) {
        std::vector<uint8_t> bytes;
        if (!read_whole(table_path, bytes, why)) return false;
        FolderTable table;
        if (!read_timing_table(std::string(bytes.begin(), bytes.end()), table, table_names, why)) {
            why = base::shown_name(table_path) + " cannot be used: " + why;
            return false;
        }
        folder.table = table;
    }
    for (const auto& [n, name] : numbered) {
        if (folder.table && folder.table->ring && name == *folder.table->ring) {
            folder.ring_left_out = name;
            continue;
        }
        folder.pictures.push_back(base + name);
    }
    if (folder.pictures.empty()) {
        why = shown + " holds no numbered picture (0001.png, 0002.png, ...)";
        return false;
    }
    // The table's speed is the file's only if it is the table of these
    // pictures: a table of another run is not taken.
    if (folder.table && table_names.size() != numbered.size()) {
        std::fprintf(stderr,
                     "flcmake: warning: %s names %zu pictures and the folder holds %zu; its timing is not taken\n",
                     base::shown_name(table_path).c_str(), table_names.size(), numbered.size());
        // The ring picture was left out on the word of the table dropped here, so the list is
        // built again from every numbered file.
        folder.table.reset();
        folder.ring_left_out.clear();
        folder.pictures.clear();
        for (const auto& [n, name] : numbered) folder.pictures.push_back(base + name);
    }
    return true;
}

}  // namespace flcmake
