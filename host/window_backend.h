// The window back end: the graphics screen in a window on the desktop,
// opened when a graphics mode is set and closed when the text mode returns.
#pragma once

#include <cstdint>
#include <memory>

#include "pc/attach.h"

namespace host {

// nullptr (after a note on standard error) in a build without window support
std::unique_ptr<pc::Backend> make_window_backend();

// ---- the open window of the machine installed now, for tests --------------------
bool window_is_open();
// The window system's own id of the window (an X window id), 0 when none.
uint64_t window_native_id();
// SDL's id of the window, 0 when none.
uint32_t window_sdl_id();
// Pictures presented since the window back end was attached.
uint64_t window_frames_shown();

} // namespace host
