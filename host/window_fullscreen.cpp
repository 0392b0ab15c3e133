#include "host/window_fullscreen.h"

#ifdef HAVE_SDL2

#include "host/window_video.h"

namespace host {

namespace {

bool window_manager_runs(const Sdl& sdl, SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    X11Handles x;
    if (x11_handles(sdl, window, x)) return x11_names().window_manager(x.display);
#endif
    (void)sdl;
    (void)window;
    return true;
}

} // namespace

void WindowFullscreen::toggle(const Sdl& sdl, SDL_Window* window) {
    if (own_ || (!on_ && !window_manager_runs(sdl, window))) return toggle_own(sdl, window);
    on_ = !on_;
    sdl.SetWindowFullscreen(window, on_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

// With no window manager a request for fullscreen goes unheard, and SDL
// would draw for a screen-sized window the server never made: the window
// covers the screen by itself instead, and goes back to where and how large
// it was.
void WindowFullscreen::toggle_own(const Sdl& sdl, SDL_Window* window) {
    if (own_) {
        sdl.SetWindowSize(window, kept_.w, kept_.h);
        sdl.SetWindowPosition(window, kept_.x, kept_.y);
        own_ = on_ = false;
        return;
    }
    SDL_Rect screen_bounds{0, 0, 0, 0};
    const int display = sdl.GetWindowDisplayIndex(window);
    if (sdl.GetDisplayBounds(display < 0 ? 0 : display, &screen_bounds) != 0 || screen_bounds.w <= 0) return;
    sdl.GetWindowPosition(window, &kept_.x, &kept_.y);
    sdl.GetWindowSize(window, &kept_.w, &kept_.h);
    sdl.SetWindowPosition(window, screen_bounds.x, screen_bounds.y);
    sdl.SetWindowSize(window, screen_bounds.w, screen_bounds.h);
    own_ = on_ = true;
}

} // namespace host

#endif // HAVE_SDL2
