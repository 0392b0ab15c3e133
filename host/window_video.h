// The window's ground: SDL's video started on a desktop that is there, the
// renderer chosen for the machine it runs on, and the X11 handles of a
// window for what SDL does not do itself.
#pragma once

#include <string>

#include "host/sdl_loader.h"

namespace host {

// Says once a process, on standard error, that no window is shown and why:
// the user needs to hear it once, not per machine.
void tell_no_window(const std::string& why);

#ifdef HAVE_SDL2

// SDL's video, started at the first graphics mode and stopped with the back
// end; a failed start is said once and not tried again.
class WindowVideo {
  public:
    // The library with its video up, or nullptr after the note.
    const Sdl* start();
    void stop();

  private:
    const Sdl* sdl_ = nullptr;
    bool up_ = false;
    bool failed_ = false;
};

// How the window is drawn: through a renderer (the one SDL prefers), or,
// where OpenGL would run on the processor anyway, straight onto the window's
// own surface (`on_surface`, no renderer); neither when SDL can do neither.
struct WindowDrawing {
    SDL_Renderer* renderer = nullptr;
    bool on_surface = false;
};
WindowDrawing choose_window_drawing(const Sdl& sdl, SDL_Window* window);

#if defined(SDL_VIDEO_DRIVER_X11)
struct X11Handles {
    ::Display* display = nullptr;
    ::Window window = 0;
};
// The X connection and window behind `window`; false when it is not on X.
bool x11_handles(const Sdl& sdl, SDL_Window* window, X11Handles& handles);
#endif

#endif // HAVE_SDL2

} // namespace host
