// The window back end: while a graphics mode is on, its screen is shown in a
// window, video memory through the DAC; the window's keys go into the BIOS
// keyboard buffer, but for its own (fullscreen, zoom, pause and step).  It
// draws from service(), at most about 60 times a second, and whenever the
// machine asks it to present a picture, only when the picture or the colours
// changed; it never waits for the display's refresh.
#include "host/window_backend.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/window_layout.h"
#include "pc/attach.h"

#ifdef HAVE_SDL2
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>
#endif
#endif

namespace host {

using namespace pc;

namespace {

// One note per process: the user needs to hear it once, not per machine.
bool told_no_window = false;

void tell_no_window(const std::string& why) {
    if (told_no_window) return;
    told_no_window = true;
    note_stderr("No graphics window (" + why + "): running without one.\n");
}

} // namespace

#ifdef HAVE_SDL2

namespace {

// SDL is taken at run time, when the first graphics mode is set and a
// desktop is there: a program that never opens a window (a missing file, a
// pipe, a terminal) does not load it and the score of libraries it draws in.
#define WINDOW_SDL_FUNCTIONS(X)                                                                                     \
    X(SetHint) X(InitSubSystem) X(QuitSubSystem) X(GetError) X(GetCurrentVideoDriver) X(GetDisplayUsableBounds)    \
    X(GetDisplayBounds) X(CreateWindow) X(DestroyWindow) X(ShowWindow) X(SetWindowSize) X(SetWindowMinimumSize)    \
    X(SetWindowTitle) X(SetWindowFullscreen) X(GetWindowID) X(GetWindowWMInfo) X(CreateRenderer)                   \
    X(DestroyRenderer) X(GetRendererOutputSize) X(SetRenderDrawColor) X(RenderClear) X(RenderCopy)                 \
    X(RenderPresent) X(CreateTexture) X(DestroyTexture) X(UpdateTexture) X(PollEvent) X(StartTextInput)          \
    X(GetRendererInfo) X(GL_GetProcAddress)

struct Sdl {
#define WINDOW_SDL_MEMBER(name) decltype(&SDL_##name) name = nullptr;
    WINDOW_SDL_FUNCTIONS(WINDOW_SDL_MEMBER)
#undef WINDOW_SDL_MEMBER
};

// The library's functions, or nullptr with the reason in `why`.  Loaded once
// a process and never unloaded: its video drivers leave handlers behind.
const Sdl* load_sdl(std::string& why) {
    static Sdl sdl;
    static bool tried = false, loaded = false;
    static std::string failure;
    if (!tried) {
        tried = true;
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* error = dlerror();
            failure = error ? error : "libSDL2-2.0.so.0 cannot be loaded";
        } else {
            loaded = true;
#define WINDOW_SDL_LOOK_UP(name)                                                                                    \
    if (loaded && !(sdl.name = reinterpret_cast<decltype(sdl.name)>(dlsym(library, "SDL_" #name)))) {              \
        loaded = false;                                                                                             \
        failure = "libSDL2 lacks SDL_" #name;                                                                       \
    }
            WINDOW_SDL_FUNCTIONS(WINDOW_SDL_LOOK_UP)
#undef WINDOW_SDL_LOOK_UP
        }
    }
    why = failure;
    return loaded ? &sdl : nullptr;
}

#if defined(SDL_VIDEO_DRIVER_X11)
// What SDL does not set on an X window: the class a desktop groups windows
// by, and the icon name.  libX11 is the one SDL loaded for its X driver.
struct X11Names {
    decltype(&XSetClassHint) set_class_hint = nullptr;
    decltype(&XSetIconName) set_icon_name = nullptr;
    decltype(&XInternAtom) intern_atom = nullptr;
    decltype(&XChangeProperty) change_property = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XQueryExtension) query_extension = nullptr;

    X11Names() {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (!x11) return;
        set_class_hint = reinterpret_cast<decltype(set_class_hint)>(dlsym(x11, "XSetClassHint"));
        set_icon_name = reinterpret_cast<decltype(set_icon_name)>(dlsym(x11, "XSetIconName"));
        intern_atom = reinterpret_cast<decltype(intern_atom)>(dlsym(x11, "XInternAtom"));
        change_property = reinterpret_cast<decltype(change_property)>(dlsym(x11, "XChangeProperty"));
        flush = reinterpret_cast<decltype(flush)>(dlsym(x11, "XFlush"));
        query_extension = reinterpret_cast<decltype(query_extension)>(dlsym(x11, "XQueryExtension"));
    }
    bool usable() const { return set_class_hint && set_icon_name && intern_atom && change_property && flush; }

    void set_class(::Display* d, ::Window w, const std::string& name) const {
        if (!usable()) return;
        std::string instance = name, group = name;
        if (!group.empty()) group[0] = char(std::toupper(uint8_t(group[0])));
        XClassHint hint{instance.data(), group.data()};
        set_class_hint(d, w, &hint);
        flush(d);
    }
    void set_icon(::Display* d, ::Window w, const std::string& name) const {
        if (!usable()) return;
        set_icon_name(d, w, name.c_str());
        change_property(d, w, intern_atom(d, "_NET_WM_ICON_NAME", False), intern_atom(d, "UTF8_STRING", False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(name.data()), int(name.size()));
        flush(d);
    }
    // The server hands OpenGL to a graphics card: a direct rendering
    // extension, or the one of a vendor's own driver.  Without one (a virtual
    // server, one across the network) OpenGL runs on the processor.
    bool gl_on_card(::Display* d) const {
        if (!query_extension) return true; // cannot tell: ask OpenGL itself
        int opcode, event, error;
        for (const char* extension : {"DRI3", "DRI2", "NV-GLX"})
            if (query_extension(d, extension, &opcode, &event, &error)) return true;
        return false;
    }
};
#endif

class WindowBackend final : public Backend {
  public:
    void start() override {
        ScreenView s = screen();
        if (s.graphics) mode_changed(s.bios_mode, s.vesa_mode);
    }

    void stop() override {
        close_window();
        if (video_up) sdl->QuitSubSystem(SDL_INIT_VIDEO);
        video_up = false;
    }

    bool delivers_keys() const override { return window != nullptr; }
    // a person looks at the graphics screen while the window is open
    bool presents() const override { return window != nullptr; }
    void present() override { draw(screen(), false); }
    int wait_descriptor() const override { return window ? x_descriptor : -1; }

    uint64_t native_id() const {
        if (!window) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo info;
        if (window_info(info) && info.subsystem == SDL_SYSWM_X11) return uint64_t(info.info.x11.window);
#endif
        return 0;
    }
    uint32_t sdl_id() const { return window ? sdl->GetWindowID(window) : 0; }
    uint64_t frames_shown() const { return frames; }
    bool is_open() const { return window != nullptr; }

    bool start_video() {
        if (video_up) return true;
        if (video_failed) return false;
        // Only a desktop that is there: left to itself SDL would fall back on
        // its off-screen driver, a window nobody sees.  SDL_VIDEODRIVER, when
        // the user sets it, still wins over the hint below.
        std::string drivers;
        for (auto [variable, driver] : {std::pair{"DISPLAY", "x11"}, {"WAYLAND_DISPLAY", "wayland"}}) {
            const char* value = std::getenv(variable);
            if (!value || !*value) continue;
            if (!drivers.empty()) drivers += ',';
            drivers += driver;
        }
        const char* chosen = std::getenv("SDL_VIDEODRIVER");
        if (drivers.empty() && !(chosen && *chosen)) {
            video_failed = true;
            tell_no_window("no X or Wayland display");
            return false;
        }
        std::string why;
        sdl = load_sdl(why);
        if (!sdl) {
            video_failed = true;
            tell_no_window(why);
            return false;
        }
        // the machine restores the terminal on signals itself
        sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        sdl->SetHint(SDL_HINT_RENDER_VSYNC, "0");
        sdl->SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        sdl->SetHint(SDL_HINT_APP_NAME, program_invocation_short_name);
        sdl->SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
        if (sdl->InitSubSystem(SDL_INIT_VIDEO) != 0) {
            video_failed = true;
            tell_no_window(sdl->GetError());
            return false;
        }
        const char* driver = sdl->GetCurrentVideoDriver();
        if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
            sdl->QuitSubSystem(SDL_INIT_VIDEO);
            video_failed = true;
            tell_no_window("no desktop to show it on");
            return false;
        }
        video_up = true;
        return true;
    }

    bool window_info(SDL_SysWMinfo& info) const {
        SDL_VERSION(&info.version);
        return window && sdl->GetWindowWMInfo(window, &info);
    }

    void close_window() {
        if (!window) return;
        if (texture) sdl->DestroyTexture(texture);
        if (renderer) sdl->DestroyRenderer(renderer);
        sdl->DestroyWindow(window);
        texture = nullptr;
        renderer = nullptr;
        window = nullptr;
        texture_w = texture_h = 0;
        shown.clear();
        shown_title.clear();
        x_descriptor = -1;
        // a new window starts as the monitor showed the screen
        fullscreen = false;
        zoomed = false;
    }

    void window_size_for(int width, int height, int& w, int& h) {
        int sw, sh;
        shown_size(width, height, sw, sh);
        SDL_Rect desk{0, 0, 0, 0};
        if (sdl->GetDisplayUsableBounds(0, &desk) != 0) sdl->GetDisplayBounds(0, &desk);
        initial_window_size(desk.w, desk.h, sw, sh, w, h);
    }

    void open_window(const ScreenView& s) {
        if (!start_video()) return;
        int w, h;
        window_size_for(s.width, s.height, w, h);
        redraw = true;
        if (window) {
            sdl->SetWindowSize(window, w, h);
            return;
        }
        // hidden until it has its names: a desktop reads the class when the window appears
        window = sdl->CreateWindow(title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
        if (!window) {
            tell_no_window(sdl->GetError());
            return;
        }
        create_renderer();
        if (!renderer) {
            tell_no_window(sdl->GetError());
            close_window();
            return;
        }
        sdl->SetWindowMinimumSize(window, 64, 48);
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo info;
        if (window_info(info) && info.subsystem == SDL_SYSWM_X11) {
            x_descriptor = ConnectionNumber(info.info.x11.display);
            x11_names().set_class(info.info.x11.display, info.info.x11.window, program_invocation_short_name);
        }
#endif
        show_title();
        sdl->ShowWindow(window);
        sdl->StartTextInput();
    }

    // On X with no graphics card behind OpenGL (a virtual X server, a
    // machine without one), scaling the picture on the processor costs far
    // less without the detour through OpenGL: SDL's software renderer, and
    // the window's own surface to take it straight to the server.  A
    // renderer the user chose is left as chosen.
    void create_renderer() {
        const char* chosen = std::getenv("SDL_RENDER_DRIVER");
        const char* driver = sdl->GetCurrentVideoDriver();
        const bool choose = !(chosen && *chosen) && driver && std::strcmp(driver, "x11") == 0;
        bool on_processor = false;
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo info;
        if (choose && window_info(info) && info.subsystem == SDL_SYSWM_X11)
            on_processor = !x11_names().gl_on_card(info.info.x11.display);
#endif
        if (!on_processor) {
            renderer = sdl->CreateRenderer(window, -1, 0);
            if (renderer && choose && gl_on_processor(renderer)) {
                sdl->DestroyRenderer(renderer);
                renderer = nullptr;
                on_processor = true;
            }
        }
        if (on_processor) sdl->SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (!renderer) renderer = sdl->CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }

    // The renderer draws with OpenGL, and that OpenGL is one of Mesa's
    // rasterisers on the processor.
    bool gl_on_processor(SDL_Renderer* r) const {
        SDL_RendererInfo info;
        if (sdl->GetRendererInfo(r, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
            return false;
        // the renderer's context is the current one
        using GetString = const unsigned char* (*)(unsigned);
        auto get_string = reinterpret_cast<GetString>(sdl->GL_GetProcAddress("glGetString"));
        const unsigned gl_renderer = 0x1F01;
        const char* name = get_string ? reinterpret_cast<const char*>(get_string(gl_renderer)) : nullptr;
        if (!name) return false;
        for (const char* rasteriser : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
            if (std::strstr(name, rasteriser)) return true;
        return false;
    }

#if defined(SDL_VIDEO_DRIVER_X11)
    static const X11Names& x11_names() {
        static X11Names names;
        return names;
    }
#endif

    // "Cinerun - FILE", or what else the program named its window
    std::string title() const {
        std::string t = window_title();
        if (t.empty()) t = program_invocation_short_name;
        if (clock_paused()) t += " (paused)";
        return t;
    }

    void show_title() {
        if (!window) return;
        std::string t = title();
        if (t == shown_title) return;
        shown_title = t;
        sdl->SetWindowTitle(window, t.c_str());
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo info;
        if (window_info(info) && info.subsystem == SDL_SYSWM_X11)
            x11_names().set_icon(info.info.x11.display, info.info.x11.window, t);
#endif
    }

    // What changed since the last drawing: the rows [changed_from, changed_to)
    // of the picture; all of them when the colours did, since every row is
    // then to be put through the DAC again.
    bool picture_changed(const ScreenView& s) {
        size_t w = size_t(s.width), h = size_t(s.height);
        changed_from = h;
        changed_to = 0;
        bool colours_changed = false;
        if (shown.size() != w * h) {
            shown.assign(w * h, 0);
            colours_changed = true;
        }
        for (size_t y = 0; y < h; ++y) {
            const uint8_t* row = s.video_memory + y * size_t(s.bytes_per_line);
            uint8_t* kept = shown.data() + y * w;
            if (std::memcmp(row, kept, w) != 0) {
                std::memcpy(kept, row, w);
                changed_from = std::min(changed_from, y);
                changed_to = y + 1;
            }
        }
        // the DAC as it stands, whatever changed it and however little else did
        if (std::memcmp(shown_dac, s.dac, sizeof shown_dac) != 0) {
            std::memcpy(shown_dac, s.dac, sizeof shown_dac);
            colours_changed = true;
        }
        if (colours_changed) {
            changed_from = 0;
            changed_to = h;
        }
        return changed_from < changed_to;
    }

    // The part of the screen shown: the whole mode, or zoomed the picture's area.
    SDL_Rect shown_part(const ScreenView& s) const {
        SDL_Rect part{0, 0, s.width, s.height};
        int x, y, w, h;
        if (zoomed && picture_area(x, y, w, h)) part = SDL_Rect{x, y, w, h};
        return part;
    }

    void draw(const ScreenView& s, bool force) {
        if (!window || !s.graphics || s.width <= 0 || s.height <= 0) return;
        if (uint64_t(s.height - 1) * uint64_t(s.bytes_per_line) + uint64_t(s.width) > s.video_memory_bytes) return;
        if (!picture_changed(s) && !force) return;
        if (!texture || texture_w != s.width || texture_h != s.height) {
            if (texture) sdl->DestroyTexture(texture);
            // no alpha: a copy that blends nothing, and the format of an X
            // window's surface, which the software renderer then only scales
            texture = sdl->CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, s.width,
                                         s.height);
            if (!texture) return;
            texture_w = s.width;
            texture_h = s.height;
            changed_from = 0;
            changed_to = size_t(s.height);
        }
        if (changed_from < changed_to) {
            uint32_t colour[256];
            for (int i = 0; i < 256; ++i)
                colour[i] = uint32_t(dac_to_8bit(s.dac[i][0])) << 16 | uint32_t(dac_to_8bit(s.dac[i][1])) << 8 |
                            dac_to_8bit(s.dac[i][2]);
            const size_t w = size_t(s.width);
            pixels.resize(shown.size());
            for (size_t i = changed_from * w; i < changed_to * w; ++i) pixels[i] = colour[shown[i]];
            SDL_Rect rows{0, int(changed_from), s.width, int(changed_to - changed_from)};
            sdl->UpdateTexture(texture, &rows, pixels.data() + changed_from * w, s.width * 4);
            changed_from = changed_to = 0;
        }
        int out_w = 0, out_h = 0;
        sdl->GetRendererOutputSize(renderer, &out_w, &out_h);
        SDL_Rect part = shown_part(s);
        int sw, sh;
        shown_area_size(s.width, s.height, part.w, part.h, sw, sh);
        // in a window of its own making the picture stays sharp (whole
        // multiples); fullscreen and zoomed it fills what it can
        PictureRect r = (zoomed || fullscreen) ? fitted_rect(out_w, out_h, sw, sh) : picture_rect(out_w, out_h, sw, sh);
        SDL_Rect dst{r.x, r.y, r.w, r.h};
        sdl->SetRenderDrawColor(renderer, 0, 0, 0, 255);
        sdl->RenderClear(renderer);
        sdl->RenderCopy(renderer, texture, &part, &dst);
        sdl->RenderPresent(renderer);
        ++frames;
    }

    // The PC keyboard's scan code for the key at this place of the keyboard.
    static uint8_t pc_scan_code(SDL_Scancode code) {
        static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return letters[code - SDL_SCANCODE_A];
        if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) return uint8_t(0x02 + (code - SDL_SCANCODE_1));
        if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10) return uint8_t(0x3B + (code - SDL_SCANCODE_F1));
        switch (code) {
        case SDL_SCANCODE_ESCAPE: return 0x01;
        case SDL_SCANCODE_MINUS: return 0x0C;
        case SDL_SCANCODE_EQUALS: return 0x0D;
        case SDL_SCANCODE_BACKSPACE: return 0x0E;
        case SDL_SCANCODE_TAB: return 0x0F;
        case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
        case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: return 0x1C;
        case SDL_SCANCODE_SEMICOLON: return 0x27;
        case SDL_SCANCODE_APOSTROPHE: return 0x28;
        case SDL_SCANCODE_GRAVE: return 0x29;
        case SDL_SCANCODE_BACKSLASH: return 0x2B;
        case SDL_SCANCODE_COMMA: return 0x33;
        case SDL_SCANCODE_PERIOD: return 0x34;
        case SDL_SCANCODE_SLASH:
        case SDL_SCANCODE_KP_DIVIDE: return 0x35;
        case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
        case SDL_SCANCODE_SPACE: return 0x39;
        case SDL_SCANCODE_F11: return 0x85;
        case SDL_SCANCODE_F12: return 0x86;
        case SDL_SCANCODE_HOME:
        case SDL_SCANCODE_KP_7: return 0x47;
        case SDL_SCANCODE_UP:
        case SDL_SCANCODE_KP_8: return 0x48;
        case SDL_SCANCODE_PAGEUP:
        case SDL_SCANCODE_KP_9: return 0x49;
        case SDL_SCANCODE_KP_MINUS: return 0x4A;
        case SDL_SCANCODE_LEFT:
        case SDL_SCANCODE_KP_4: return 0x4B;
        case SDL_SCANCODE_KP_5: return 0x4C;
        case SDL_SCANCODE_RIGHT:
        case SDL_SCANCODE_KP_6: return 0x4D;
        case SDL_SCANCODE_KP_PLUS: return 0x4E;
        case SDL_SCANCODE_END:
        case SDL_SCANCODE_KP_1: return 0x4F;
        case SDL_SCANCODE_DOWN:
        case SDL_SCANCODE_KP_2: return 0x50;
        case SDL_SCANCODE_PAGEDOWN:
        case SDL_SCANCODE_KP_3: return 0x51;
        case SDL_SCANCODE_INSERT:
        case SDL_SCANCODE_KP_0: return 0x52;
        case SDL_SCANCODE_DELETE:
        case SDL_SCANCODE_KP_PERIOD: return 0x53;
        default: return 0;
        }
    }

    // The window's own keys, which the program never sees: fullscreen, zoom,
    // pause and step.  True when the key was one; `text_to_drop` is then the
    // character its text input will bring, if any.
    bool window_key(const SDL_Keysym& key, bool repeat) {
        const bool alt = key.mod & KMOD_ALT;
        const bool other = key.mod & (KMOD_CTRL | KMOD_GUI);
        const bool enter = key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER;
        if (!other && ((key.scancode == SDL_SCANCODE_F11 && !alt) || (enter && alt))) {
            if (!repeat) toggle_fullscreen();
            return true;
        }
        if (alt || other) return false;
        char typed = 0;
        switch (key.sym) {
        case SDLK_f: typed = 'f'; break;
        case SDLK_z: typed = 'z'; break;
        case SDLK_SPACE: typed = ' '; break;
        case SDLK_PERIOD: typed = '.'; break;
        default: return false;
        }
        text_to_drop = typed;
        if (repeat) return true; // a key held down does not flicker the view or the clock
        switch (typed) {
        case 'f': toggle_fullscreen(); break;
        case 'z':
            zoomed = !zoomed;
            redraw = true;
            break;
        case ' ': pause_clock(!clock_paused()); break;
        case '.': step_clock(); break;
        }
        show_title();
        return true;
    }

    void toggle_fullscreen() {
        fullscreen = !fullscreen;
        sdl->SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        redraw = true;
    }

    // Esc, or the window closed: the program's current wait ends now.
    void end_playback_key() {
        if (!push_key(0x1B, 0x01)) {
            esc_pending = true; // once the buffer has room
            return;
        }
        esc_pending = false;
        end_waits_now();
    }

    // Keys that give no text; printable characters come as text input, so that
    // the desktop's keyboard layout and Shift hold.
    void key_down(const SDL_Keysym& key, bool repeat) {
        text_to_drop = 0;
        if (window_key(key, repeat)) return;
        uint8_t scan = pc_scan_code(key.scancode);
        text_scan = scan;
        switch (key.scancode) {
        case SDL_SCANCODE_ESCAPE: end_playback_key(); return;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: push_key(0x0D, scan); return;
        case SDL_SCANCODE_BACKSPACE: push_key(0x08, scan); return;
        case SDL_SCANCODE_TAB: push_key((key.mod & KMOD_SHIFT) ? 0x00 : 0x09, scan); return;
        case SDL_SCANCODE_UP:
        case SDL_SCANCODE_DOWN:
        case SDL_SCANCODE_LEFT:
        case SDL_SCANCODE_RIGHT:
        case SDL_SCANCODE_HOME:
        case SDL_SCANCODE_END:
        case SDL_SCANCODE_PAGEUP:
        case SDL_SCANCODE_PAGEDOWN:
        case SDL_SCANCODE_INSERT:
        case SDL_SCANCODE_DELETE: push_key(0x00, scan); return;
        default: break;
        }
        if ((key.scancode >= SDL_SCANCODE_F1 && key.scancode <= SDL_SCANCODE_F12)) {
            push_key(0x00, scan);
            return;
        }
        if ((key.mod & KMOD_CTRL) && key.sym >= SDLK_a && key.sym <= SDLK_z) push_key(uint8_t(key.sym - SDLK_a + 1), scan);
    }

    void text_input(const char* text) {
        const char* p = text;
        // the text of a window key (Shift may have made its letter a capital)
        if (text_to_drop && std::tolower(uint8_t(*p)) == text_to_drop) ++p;
        text_to_drop = 0;
        for (; *p; ++p) {
            uint8_t c = uint8_t(*p);
            if (c >= 0x20 && c < 0x7F) push_key(c, text_scan);
        }
    }

    void window_closed() {
        close_window();
        end_playback_key();
    }

    void take_events() {
        SDL_Event e;
        while (window && sdl->PollEvent(&e)) {
            switch (e.type) {
            case SDL_QUIT: window_closed(); break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: window_closed(); break;
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED:
                    redraw = true; // the desktop lost or resized the picture
                    break;
                default:
                    break;
                }
                break;
            case SDL_KEYDOWN: key_down(e.key.keysym, e.key.repeat != 0); break;
            case SDL_TEXTINPUT: text_input(e.text.text); break;
            default: break;
            }
        }
        if (esc_pending) end_playback_key();
    }

    void mode_changed(uint8_t, uint16_t) override {
        ScreenView s = screen();
        if (s.graphics) {
            open_window(s);
            draw(s, true);
        } else {
            close_window();
        }
    }

    void service() override {
        if (!window && !esc_pending) return;
        take_events();
        if (!window) return;
        show_title(); // the clock may have been paused or resumed elsewhere
        draw(screen(), redraw);
        redraw = false;
    }

  private:
    const Sdl* sdl = nullptr;
    bool video_up = false;
    bool video_failed = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_w = 0, texture_h = 0;
    int x_descriptor = -1;       // the X connection, readable when events come
    std::vector<uint8_t> shown; // the picture last drawn, width x height
    uint8_t shown_dac[256][3] = {};
    std::vector<uint32_t> pixels;   // the picture through the DAC
    size_t changed_from = 0, changed_to = 0;
    std::string shown_title;
    bool redraw = true;
    bool fullscreen = false;
    bool zoomed = false;      // only the picture's area, not the whole mode
    bool esc_pending = false; // Esc still to deliver, when the buffer was full
    char text_to_drop = 0;    // the text of the window key just pressed
    uint8_t text_scan = 0;    // scan code of the key whose text comes next
    uint64_t frames = 0;
};

const WindowBackend* attached_window() {
    for (Backend* b : attached_backends())
        if (auto* w = dynamic_cast<const WindowBackend*>(b)) return w;
    return nullptr;
}

} // namespace

std::unique_ptr<Backend> make_window_backend() { return std::make_unique<WindowBackend>(); }

bool window_is_open() {
    const WindowBackend* w = attached_window();
    return w && w->is_open();
}
uint64_t window_native_id() {
    const WindowBackend* w = attached_window();
    return w ? w->native_id() : 0;
}
uint32_t window_sdl_id() {
    const WindowBackend* w = attached_window();
    return w ? w->sdl_id() : 0;
}
uint64_t window_frames_shown() {
    const WindowBackend* w = attached_window();
    return w ? w->frames_shown() : 0;
}

#else // no SDL2 in this build

std::unique_ptr<Backend> make_window_backend() {
    tell_no_window("this build has no window support");
    return nullptr;
}
bool window_is_open() { return false; }
uint64_t window_native_id() { return 0; }
uint32_t window_sdl_id() { return 0; }
uint64_t window_frames_shown() { return 0; }

#endif

} // namespace host
