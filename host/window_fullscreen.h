// Fullscreen for the window: the desktop's own, through its window manager,
// or, with no window manager to hear the request, the window covering the
// screen by itself.
#pragma once

#ifdef HAVE_SDL2

#include "host/sdl_loader.h"

namespace host {

class WindowFullscreen {
  public:
    void toggle(const Sdl& sdl, SDL_Window* window);
    bool on() const { return on_; }
    // a new window starts as the monitor showed the screen
    void forget() { on_ = own_ = false; }

  private:
    void toggle_own(const Sdl& sdl, SDL_Window* window);

    bool on_ = false;
    bool own_ = false;          // covering the screen by itself, without a window manager
    SDL_Rect kept_{0, 0, 0, 0}; // where the window was before it did
};

} // namespace host

#endif // HAVE_SDL2
