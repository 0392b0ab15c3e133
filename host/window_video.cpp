#include "host/window_video.h"

#include <cerrno>
#include <cstring>

#include "host/desktop.h"
#include "pc/attach.h"

namespace host {

namespace {
bool told_no_window = false;
} // namespace

void tell_no_window(const std::string& why) {
    if (told_no_window) return;
    told_no_window = true;
    pc::note_stderr("No graphics window (" + why + "): running without one.\n");
}

#ifdef HAVE_SDL2

#if defined(SDL_VIDEO_DRIVER_X11)
bool x11_handles(const Sdl& sdl, SDL_Window* window, X11Handles& handles) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !sdl.GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    handles = {info.info.x11.display, info.info.x11.window};
    return true;
}
#endif

const Sdl* WindowVideo::start() {
    if (up_) return sdl_;
    if (failed_) return nullptr;
    // Only a desktop that answers: left to itself SDL would fall back on its
    // off-screen driver, a window nobody sees.  SDL_VIDEODRIVER, when the
    // user sets it, still wins over the hint below.
    const std::string drivers = answering_desktop_drivers();
    if (drivers.empty() && chosen_video_driver().empty()) {
        failed_ = true;
        tell_no_window("no X or Wayland display");
        return nullptr;
    }
    std::string why;
    sdl_ = load_sdl(why);
    if (!sdl_) {
        failed_ = true;
        tell_no_window(why);
        return nullptr;
    }
    // the machine restores the terminal on signals itself
    sdl_->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl_->SetHint(SDL_HINT_RENDER_VSYNC, "0");
    sdl_->SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    sdl_->SetHint(SDL_HINT_APP_NAME, program_invocation_short_name);
    sdl_->SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    if (sdl_->InitSubSystem(SDL_INIT_VIDEO) != 0) {
        failed_ = true;
        tell_no_window(sdl_->GetError());
        return nullptr;
    }
    const char* driver = sdl_->GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        sdl_->QuitSubSystem(SDL_INIT_VIDEO);
        failed_ = true;
        tell_no_window("no desktop to show it on");
        return nullptr;
    }
    up_ = true;
    return sdl_;
}

void WindowVideo::stop() {
    if (up_) sdl_->QuitSubSystem(SDL_INIT_VIDEO);
    up_ = false;
}

namespace {

// The renderer draws with OpenGL, and that OpenGL is one of Mesa's
// rasterisers on the processor.
bool gl_on_processor(const Sdl& sdl, SDL_Renderer* r) {
    SDL_RendererInfo info;
    if (sdl.GetRendererInfo(r, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0) return false;
    // the renderer's context is the current one
    using GetString = const unsigned char* (*)(unsigned);
    auto get_string = reinterpret_cast<GetString>(sdl.GL_GetProcAddress("glGetString"));
    const unsigned gl_renderer = 0x1F01;
    const char* name = get_string ? reinterpret_cast<const char*>(get_string(gl_renderer)) : nullptr;
    if (!name) return false;
    for (const char* rasteriser : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (std::strstr(name, rasteriser)) return true;
    return false;
}

} // namespace

// On X with no graphics card behind OpenGL (a virtual X server, a machine
// without one), scaling the picture on the processor costs far less without
// the detour through OpenGL: the window's own surface, taken straight to the
// server, drawn by the window itself (only the rows that change), or by SDL's
// software renderer where that surface is not of 32-bit pixels.  A renderer
// the user chose is left as chosen.
WindowDrawing choose_window_drawing(const Sdl& sdl, SDL_Window* window) {
    const char* chosen = std::getenv("SDL_RENDER_DRIVER");
    const char* driver = sdl.GetCurrentVideoDriver();
    const bool choose = !(chosen && *chosen) && driver && std::strcmp(driver, "x11") == 0;
    bool on_processor = false;
#if defined(SDL_VIDEO_DRIVER_X11)
    X11Handles x;
    if (choose && x11_handles(sdl, window, x)) on_processor = !x11_names().gl_on_card(x.display);
#endif
    WindowDrawing drawing;
    if (!on_processor) {
        drawing.renderer = sdl.CreateRenderer(window, -1, 0);
        if (drawing.renderer && choose && gl_on_processor(sdl, drawing.renderer)) {
            sdl.DestroyRenderer(drawing.renderer);
            drawing.renderer = nullptr;
            on_processor = true;
        }
    }
    if (drawing.renderer) return drawing;
    if (on_processor) {
        sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        const SDL_Surface* surface = sdl.GetWindowSurface(window);
        if (surface && surface->format->BytesPerPixel == 4) {
            drawing.on_surface = true;
            return drawing;
        }
    }
    drawing.renderer = sdl.CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    return drawing;
}

#endif // HAVE_SDL2

} // namespace host
