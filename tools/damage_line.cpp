/*
 * Scans the file after its pass and turns the finding into one message line and a value the caller
 * can branch on.
 */
#include "tools/damage_line.h"

#include <cstdio>

#include "base/shown_name.h"
#include "tools/flcinfo_scan.h"

DamageSeen report_damage(const char* tool, const std::string& file, const std::vector<flc::FrameDamage>& decoded,
                   std::span<const uint8_t> loaded) {
    const flcinfo::Finding f = flcinfo::scan_file_after_pass(file, decoded, loaded);
    if (flcinfo::verdict_code(f) != 1) return DamageSeen::none;
    std::fprintf(stderr, "%s: %s: %s\n", tool, base::shown_name(file).c_str(), flcinfo::describe_damage(f).c_str());
    // Missing bytes outrank other damage: a file with both counts as short_file.
    return f.bytes_missing > 0 ? DamageSeen::short_file : DamageSeen::damaged;
}
