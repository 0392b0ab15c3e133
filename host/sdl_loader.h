// SDL, taken at run time when the first graphics mode is set and a desktop is
// there: a program that never opens a window (a missing file, a pipe, a
// terminal) does not load it and the score of libraries it draws in.  Also
// the few X11 calls for what SDL does not set on an X window.
#pragma once

#ifdef HAVE_SDL2

#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>
#endif

#include <string>

namespace host {

#define WINDOW_SDL_FUNCTIONS(X)                                                                                     \
    X(SetHint) X(InitSubSystem) X(QuitSubSystem) X(GetError) X(GetCurrentVideoDriver) X(GetDisplayUsableBounds)    \
    X(GetDisplayBounds) X(CreateWindow) X(DestroyWindow) X(ShowWindow) X(SetWindowSize) X(SetWindowMinimumSize)    \
    X(SetWindowTitle) X(SetWindowFullscreen) X(GetWindowID) X(GetWindowWMInfo) X(CreateRenderer)                   \
    X(DestroyRenderer) X(GetRendererOutputSize) X(SetRenderDrawColor) X(RenderClear) X(RenderCopy)                 \
    X(RenderPresent) X(CreateTexture) X(DestroyTexture) X(UpdateTexture) X(PollEvent) X(StartTextInput)          \
    X(GetRendererInfo) X(GL_GetProcAddress) X(GetWindowPosition) X(SetWindowPosition) X(GetWindowSize)       \
    X(GetWindowDisplayIndex) X(GetWindowSurface) X(UpdateWindowSurfaceRects) X(MapRGB)

// The library's functions the window calls, under their names without SDL_.
struct Sdl {
#define WINDOW_SDL_MEMBER(name) decltype(&SDL_##name) name = nullptr;
    WINDOW_SDL_FUNCTIONS(WINDOW_SDL_MEMBER)
#undef WINDOW_SDL_MEMBER
};

// The library's functions, or nullptr with the reason in `why`.  Loaded once
// a process and never unloaded: its video drivers leave handlers behind.
const Sdl* load_sdl(std::string& why);

#if defined(SDL_VIDEO_DRIVER_X11)
// What SDL does not set on an X window: the class a desktop groups windows
// by, and the icon name; and whether OpenGL there runs on a graphics card.
// libX11 is the one SDL loaded for its X driver, never one of our own.
struct X11Names {
    decltype(&XSetClassHint) set_class_hint = nullptr;
    decltype(&XSetIconName) set_icon_name = nullptr;
    decltype(&XInternAtom) intern_atom = nullptr;
    decltype(&XChangeProperty) change_property = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XQueryExtension) query_extension = nullptr;
    decltype(&XGetWindowProperty) get_window_property = nullptr;
    decltype(&XFree) free = nullptr;

    X11Names();
    bool usable() const { return set_class_hint && set_icon_name && intern_atom && change_property && flush; }
    // the class from the program's name: "cinerun", "Cinerun"
    void set_class(::Display* d, ::Window w, const std::string& name) const;
    void set_icon(::Display* d, ::Window w, const std::string& name) const;
    // The server hands OpenGL to a graphics card: a direct rendering
    // extension, or the one of a vendor's own driver.  Without one (a virtual
    // server, one across the network) OpenGL runs on the processor.
    bool gl_on_card(::Display* d) const;
    // A window manager runs: it names its own window on the root window.
    // Without one, nobody acts on a request to go fullscreen.
    bool window_manager(::Display* d) const;
};

// Looked up once, the first time a window has its names set.
const X11Names& x11_names();
#endif

} // namespace host

#endif // HAVE_SDL2
