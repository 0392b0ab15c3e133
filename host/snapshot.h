// The graphics screen saved as a person sees it: a PNG of the mode's pixels
// through the DAC, at the mode's size, in the current folder.
#pragma once

#include <string>
#include <string_view>

#include "pc/attach.h"

namespace host {

// "NAME-NNNN.png" for picture `number` of what `shown_name` names (its
// file name without folder or extension; "picture" when empty), and
// "NAME-NNNN-2.png", "-3", ... after it.
std::string snapshot_name(std::string_view shown_name, int number, int attempt);

// Writes the screen beside the final name and links it there, so that an
// existing file is never replaced nor a half-written one seen: the first
// free name of snapshot_name's, in `folder`.  libpng is loaded at the first
// snapshot, by the name `png_library` (nullptr: the one of the headers'
// version, host/png_library.h).  The name written, or "" when nothing could
// be (then `why` says why: a missing library by its name).
std::string save_snapshot(const pc::ScreenView& s, std::string_view shown_name, int number, std::string& why,
                          const std::string& folder = ".", const char* png_library = nullptr);

// The graphics screen now, as the machine numbers its picture, in the
// current folder; the note to show for it.
std::string snapshot_now();

} // namespace host
