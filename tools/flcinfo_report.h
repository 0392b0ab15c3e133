// flcinfo's report of one file, as text or as a JSON entry, handed to
// `out` in pieces as it is made (the frames one by one), so that what is
// held does not grow with the frames.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "tools/flcinfo_scan.h"

namespace flcinfo {

using Write = std::function<void(std::string_view)>;

// The header, the totals, with `frames` a line for each frame, and the
// verdict; `name` as it is to be shown.  Nothing for a file that could not
// be read (its line is on standard error).
void text_report(const Write& out, std::span<const uint8_t> bytes, const std::string& name, const Finding& finding,
                 bool frames);
// One JSON object; `name` as given (it is escaped here, byte by byte).
void json_report(const Write& out, std::span<const uint8_t> bytes, const std::string& name, const Finding& finding);

} // namespace flcinfo
