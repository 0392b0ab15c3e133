// The graphics screen drawn in the terminal the program runs in: for a
// machine with no desktop, or one reached over SSH.  The picture takes the
// best form the terminal offers (kitty graphics, iTerm2 images, sixels, or
// coloured half blocks); all but iTerm2's images are drawn by our own
// encoders, those by libchafa.
#pragma once

#include <memory>

#include "host/picture_writer.h"
#include "pc/attach.h"

namespace host {

// The back end: shows the graphics screen on standard output when it is a
// terminal, takes keys from standard input when that is one.  Shows nothing
// otherwise.
std::unique_ptr<pc::Backend> make_terminal_picture_backend();

} // namespace host
