// The window back end: while a graphics mode is on, its screen is shown in a
// window, video memory through the DAC; the window's keys go into the BIOS
// keyboard buffer.  It draws from service(), at most about 60 times a second
// and only when the picture or the colours changed, and never waits for the
// display's refresh.
#include "host/window_backend.h"

#include <algorithm>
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

class WindowBackend final : public Backend {
  public:
    void start() override {
        ScreenView s = screen();
        if (s.graphics) mode_changed(s.bios_mode, s.vesa_mode);
    }

    void stop() override {
        close_window();
        if (video_up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_up = false;
    }

    bool delivers_keys() const override { return window != nullptr; }

    uint64_t native_id() const {
        if (!window) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
            return uint64_t(info.info.x11.window);
#endif
        return 0;
    }
    uint32_t sdl_id() const { return window ? SDL_GetWindowID(window) : 0; }
    uint64_t frames_shown() const { return frames; }
    bool is_open() const { return window != nullptr; }

    bool start_video() {
        if (video_up) return true;
        if (video_failed) return false;
        // the machine restores the terminal on signals itself
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        // Only a desktop that is there: left to itself SDL would fall back on
        // its off-screen driver, a window nobody sees.  SDL_VIDEODRIVER, when
        // the user sets it, still wins over this hint.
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
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            video_failed = true;
            tell_no_window(SDL_GetError());
            return false;
        }
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            video_failed = true;
            tell_no_window("no desktop to show it on");
            return false;
        }
        video_up = true;
        return true;
    }

    void close_window() {
        if (!window) return;
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        texture = nullptr;
        renderer = nullptr;
        window = nullptr;
        texture_w = texture_h = 0;
        shown.clear();
    }

    void window_size_for(int width, int height, int& w, int& h) {
        int sw, sh;
        shown_size(width, height, sw, sh);
        SDL_Rect desk{0, 0, 0, 0};
        if (SDL_GetDisplayUsableBounds(0, &desk) != 0) SDL_GetDisplayBounds(0, &desk);
        initial_window_size(desk.w, desk.h, sw, sh, w, h);
    }

    void open_window(const ScreenView& s) {
        if (!start_video()) return;
        int w, h;
        window_size_for(s.width, s.height, w, h);
        picture_w = s.width;
        picture_h = s.height;
        redraw = true;
        if (window) {
            SDL_SetWindowSize(window, w, h);
            return;
        }
        window = SDL_CreateWindow(program_invocation_short_name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     w, h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window) {
            tell_no_window(SDL_GetError());
            return;
        }
        renderer = SDL_CreateRenderer(window, -1, 0);
        if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) {
            tell_no_window(SDL_GetError());
            close_window();
            return;
        }
        SDL_SetWindowMinimumSize(window, 64, 48);
        SDL_StartTextInput();
    }

    bool picture_changed(const ScreenView& s) {
        bool changed = false;
        size_t w = size_t(s.width), h = size_t(s.height);
        if (shown.size() != w * h) {
            shown.assign(w * h, 0);
            changed = true;
        }
        for (size_t y = 0; y < h; ++y) {
            const uint8_t* row = s.video_memory + y * size_t(s.bytes_per_line);
            uint8_t* kept = shown.data() + y * w;
            if (std::memcmp(row, kept, w) != 0) {
                std::memcpy(kept, row, w);
                changed = true;
            }
        }
        if (std::memcmp(shown_dac, s.dac, sizeof shown_dac) != 0) {
            std::memcpy(shown_dac, s.dac, sizeof shown_dac);
            changed = true;
        }
        return changed;
    }

    void draw(const ScreenView& s, bool force) {
        if (!window || !s.graphics || s.width <= 0 || s.height <= 0) return;
        if (uint64_t(s.height - 1) * uint64_t(s.bytes_per_line) + uint64_t(s.width) > s.video_memory_bytes) return;
        if (!picture_changed(s) && !force) return;
        if (!texture || texture_w != s.width || texture_h != s.height) {
            if (texture) SDL_DestroyTexture(texture);
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           s.width, s.height);
            if (!texture) return;
            texture_w = s.width;
            texture_h = s.height;
        }
        uint32_t colour[256];
        for (int i = 0; i < 256; ++i)
            colour[i] = 0xFF000000u | uint32_t(dac_to_8bit(s.dac[i][0])) << 16 |
                        uint32_t(dac_to_8bit(s.dac[i][1])) << 8 | dac_to_8bit(s.dac[i][2]);
        pixels.resize(shown.size());
        for (size_t i = 0; i < shown.size(); ++i) pixels[i] = colour[shown[i]];
        SDL_UpdateTexture(texture, nullptr, pixels.data(), s.width * 4);
        int out_w = 0, out_h = 0;
        SDL_GetRendererOutputSize(renderer, &out_w, &out_h);
        int sw, sh;
        shown_size(s.width, s.height, sw, sh);
        PictureRect r = picture_rect(out_w, out_h, sw, sh);
        SDL_Rect dst{r.x, r.y, r.w, r.h};
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, &dst);
        SDL_RenderPresent(renderer);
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

    // Keys that give no text; printable characters come as text input, so that
    // the desktop's keyboard layout and Shift hold.
    void key_down(const SDL_Keysym& key) {
        uint8_t scan = pc_scan_code(key.scancode);
        text_scan = scan;
        switch (key.scancode) {
        case SDL_SCANCODE_ESCAPE: push_key(0x1B, scan); return;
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
        for (const char* p = text; *p; ++p) {
            uint8_t c = uint8_t(*p);
            if (c >= 0x20 && c < 0x7F) push_key(c, text_scan);
        }
    }

    void take_events() {
        SDL_Event e;
        while (window && SDL_PollEvent(&e)) {
            switch (e.type) {
            case SDL_QUIT:
                esc_pending = true;
                close_window();
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    esc_pending = true;
                    close_window();
                    break;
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
            case SDL_KEYDOWN: key_down(e.key.keysym); break;
            case SDL_TEXTINPUT: text_input(e.text.text); break;
            default: break;
            }
        }
        // closing the window is the user's Esc; it waits for room in the buffer
        if (esc_pending && push_key(0x1B, 0x01)) esc_pending = false;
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
        draw(screen(), redraw);
        redraw = false;
    }

  private:
    bool video_up = false;
    bool video_failed = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_w = 0, texture_h = 0;
    int picture_w = 0, picture_h = 0;
    std::vector<uint8_t> shown; // the picture last drawn, width x height
    uint8_t shown_dac[256][3] = {};
    std::vector<uint32_t> pixels;
    bool redraw = true;
    bool esc_pending = false; // the window was closed: Esc still to deliver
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
