/*
 * Turns the scan's finding into one line on standard error and a DamageSeen for the caller, and
 * writes result lines straight to descriptor 1, past stdio, so that a failed write is known at
 * once with its errno.
 */
#include "tools/tool_report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/posix_write.h"
#include "base/shown_name.h"
#include "tools/flcinfo_scan.h"

DamageSeen report_damage(const char* tool, const std::string& file, const std::vector<flc::FrameDamage>& decoded,
                   std::span<const uint8_t> loaded) {
    const flcinfo::Finding f = flcinfo::scan_file_after_pass(file, decoded, loaded);
    // Only verdict code 1 is reported here; with any other code the caller gets none and nothing
    // is printed.
    if (flcinfo::verdict_code(f) != 1) return DamageSeen::none;
    std::fprintf(stderr, "%s: %s: %s\n", tool, shown(file).c_str(), flcinfo::describe_damage(f).c_str());
    return f.bytes_missing > 0 ? DamageSeen::short_file : DamageSeen::damaged;
}

std::string shown(const std::string& name) { return base::shown_name(name); }

std::string shown_on_stdout(const std::string& name) { return isatty(1) ? base::shown_name(name) : name; }

bool print_line(const char* tool, const std::string& line) {
    std::fflush(stdout); // whatever stdio holds goes first
    if (base::write_all(1, line.data(), line.size())) return true;
    std::fprintf(stderr, "%s: cannot write the standard output: %s\n", tool, std::strerror(errno));
    return false;
}
