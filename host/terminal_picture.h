// The graphics screen drawn in the terminal the program runs in: for a
// machine with no desktop, or one reached over SSH.  The picture is made by
// libchafa in the best form the terminal offers (kitty graphics, iTerm2
// images, sixels, or coloured character blocks).
#pragma once

#include <memory>

#include "host/picture_form.h"
#include "pc/attach.h"

namespace host {

// The back end: shows the graphics screen on standard output when it is a
// terminal, takes keys from standard input when that is one.  Shows nothing
// otherwise.
std::unique_ptr<pc::Backend> make_terminal_picture_backend();

} // namespace host
