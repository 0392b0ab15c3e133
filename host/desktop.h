// Whether there is a desktop to open a window on, found without the window
// library (which is loaded only for a window): the one rule for choosing the
// window as the graphics screen and for the window's choice of video driver.
#pragma once

#include <string>

namespace host {

// The video drivers whose displays take connections now, as SDL names them
// and in the order it is to try them ("x11", "wayland", "x11,wayland"); ""
// when neither DISPLAY nor WAYLAND_DISPLAY names one that answers.
std::string answering_desktop_drivers();

// The video driver the user chose through SDL_VIDEODRIVER, "" when none.
std::string chosen_video_driver();

// A window can be shown: a display answers, or the user chose where the
// window goes.
bool desktop_reachable();

} // namespace host
