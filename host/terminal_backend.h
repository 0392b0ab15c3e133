// The terminal back end: the text screen in the terminal the program runs
// in, and that terminal's keys.  Without a terminal on standard output it
// shows nothing.
#pragma once

#include <memory>

#include "pc/attach.h"

namespace host {

std::unique_ptr<pc::Backend> make_terminal_backend();

} // namespace host
