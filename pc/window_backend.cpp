// The window back end: while a graphics mode is on, its screen is shown in a
// window, video memory through the DAC; the window's keys go into the BIOS
// keyboard buffer.  It draws from service(), at most about 60 times a second
// and only when the picture or the colours changed, and never waits for the
// display's refresh.
#include "pc/window_backend.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/machine.h"

#ifdef HAVE_SDL2
#include <SDL.h>
#include <SDL_syswm.h>
#endif

namespace pc {

namespace {

// One note per process: the user needs to hear it once, not per machine.
bool told_no_window = false;

// The flag lives outside WindowState, so the resets in attach and detach do not bring the note
// back; a later failure with another reason stays silent.
void tell_no_window(const std::string& why) {
    if (told_no_window) return;
    told_no_window = true;
    note_stderr("No graphics window (" + why + "): running without one.\n");
}

} // namespace

#ifdef HAVE_SDL2

namespace {

// What the back end keeps between two hook calls. The three SDL handles are made by open_window
// and draw and released together by close_window. A fresh value of this struct is the state before
// any start of SDL, which attach and detach rely on.
struct WindowState {
    bool attached = false;
    bool video_up = false;
    // Latched on the first failed start, so that later mode changes do not try SDL again; a fresh
    // WindowState clears it.
    bool video_failed = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_w = 0, texture_h = 0;
    int picture_w = 0, picture_h = 0;
    std::vector<uint8_t> shown; // the picture last drawn, width x height
    // The colours that go with `shown`: a palette change alone must redraw the picture, though no
    // byte of video memory moved.
    uint8_t shown_dac[256][3] = {};
    std::vector<uint32_t> pixels;
    // The next service call draws even if picture and colours are the same, since the window
    // itself is new, resized or uncovered.
    bool redraw = true;
    bool esc_pending = false;  // the window was closed: Esc still to deliver
    uint8_t text_scan = 0;     // scan code of the key whose text comes next
    uint64_t frames = 0;
};

// One instance for the process: the hooks are plain functions without a context argument, so they
// reach their state here.
WindowState ws;

// Brings up SDL's video part once and remembers the outcome either way. The hints come before
// SDL_InitSubSystem because the signal and driver hints are read during initialisation.
bool start_video() {
    if (ws.video_up) return true;
    if (ws.video_failed) return false;
    // the machine restores the terminal on signals itself
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // Only a desktop that is there: left to itself SDL would fall back on
    // its off-screen driver, a window nobody sees.  SDL_VIDEODRIVER, when
    // the user sets it, still wins over this hint.
    std::string drivers;
    // Builds SDL's comma-separated list of drivers to try, in this order: with both variables set
    // it is "x11,wayland", with DISPLAY alone "x11". A variable that is set but empty counts as
    // absent.
    for (auto [variable, driver] : {std::pair{"DISPLAY", "x11"}, {"WAYLAND_DISPLAY", "wayland"}}) {
        const char* value = std::getenv(variable);
        if (value && *value) drivers += (drivers.empty() ? "" : ",") + std::string(driver);
    }
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    // Without a display variable a driver named by the user is still tried; with neither, SDL is
    // not started at all.
    if (drivers.empty() && !(chosen && *chosen)) {
        ws.video_failed = true;
        tell_no_window("no X or Wayland display");
        return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        ws.video_failed = true;
        tell_no_window(SDL_GetError());
        return false;
    }
    // Checks what SDL really picked, since SDL_VIDEODRIVER can name a driver without a visible
    // window. The subsystem did start here, so it is shut down again before the failure is
    // recorded.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        ws.video_failed = true;
        tell_no_window("no desktop to show it on");
        return false;
    }
    ws.video_up = true;
    return true;
}

// Destroys from the inside out, as the texture belongs to the renderer and the renderer to the
// window. Does nothing without a window, which keeps the key_producers count balanced. The video
// subsystem stays up for the next graphics mode, and a pending Esc is left alone.
void close_window() {
    if (!ws.window) return;
    if (ws.texture) SDL_DestroyTexture(ws.texture);
    if (ws.renderer) SDL_DestroyRenderer(ws.renderer);
    SDL_DestroyWindow(ws.window);
    ws.texture = nullptr;
    ws.renderer = nullptr;
    ws.window = nullptr;
    ws.texture_w = ws.texture_h = 0;
    // An empty copy no longer matches the size of any picture, so the first draw in the next
    // window counts as changed.
    ws.shown.clear();
    --m().key_producers;
}

void window_size_for(int width, int height, int& w, int& h) {
    int sw, sh;
    shown_size(width, height, sw, sh);
    SDL_Rect desk{0, 0, 0, 0};
    // The usable bounds leave out panels and docks; the whole display is the fallback when SDL
    // cannot tell them.
    if (SDL_GetDisplayUsableBounds(0, &desk) != 0) SDL_GetDisplayBounds(0, &desk);
    initial_window_size(desk.w, desk.h, sw, sh, w, h);
}

// Makes the window fit the new mode. One that is already open is resized and keeps its renderer;
// draw replaces the texture itself when the picture size differs. On failure ws.window stays or
// becomes null, which the other functions take as nothing to do.
void open_window(const ScreenView& s) {
    if (!start_video()) return;
    int w, h;
    window_size_for(s.width, s.height, w, h);
    ws.picture_w = s.width;
    ws.picture_h = s.height;
    ws.redraw = true;
    if (ws.window) {
        SDL_SetWindowSize(ws.window, w, h);
        return;
    }
    ws.window = SDL_CreateWindow(program_invocation_short_name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 w, h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!ws.window) {
        tell_no_window(SDL_GetError());
        return;
    }
    // Counted as soon as the window exists and before the renderer is tried, because close_window,
    // also used on the failure path below, takes it back.
    ++m().key_producers;
    ws.renderer = SDL_CreateRenderer(ws.window, -1, 0);
    // Index -1 lets SDL choose a renderer; if that fails, the software one is asked for by name.
    if (!ws.renderer) ws.renderer = SDL_CreateRenderer(ws.window, -1, SDL_RENDERER_SOFTWARE);
    if (!ws.renderer) {
        tell_no_window(SDL_GetError());
        close_window();
        return;
    }
    SDL_SetWindowMinimumSize(ws.window, 64, 48);
    // Without text input switched on, no SDL_TEXTINPUT events come and printable keys would not
    // reach text_input.
    SDL_StartTextInput();
}

// Compares the screen with the kept copy and brings the copy up to date in the same pass. It does
// not stop at the first difference: draw makes its pixels from ws.shown, so all rows and the DAC
// must be current on return.
bool picture_changed(const ScreenView& s) {
    bool changed = false;
    size_t w = size_t(s.width), h = size_t(s.height);
    if (ws.shown.size() != w * h) {
        ws.shown.assign(w * h, 0);
        changed = true;
    }
    for (size_t y = 0; y < h; ++y) {
        // Rows in video memory may be further apart than the picture is wide; the copy is packed,
        // so each side has its own step.
        const uint8_t* row = s.video_memory + y * size_t(s.bytes_per_line);
        uint8_t* kept = ws.shown.data() + y * w;
        if (std::memcmp(row, kept, w) != 0) {
            std::memcpy(kept, row, w);
            changed = true;
        }
    }
    if (std::memcmp(ws.shown_dac, s.dac, sizeof ws.shown_dac) != 0) {
        std::memcpy(ws.shown_dac, s.dac, sizeof ws.shown_dac);
        changed = true;
    }
    return changed;
}

void draw(const ScreenView& s, bool force) {
    if (!ws.window || !s.graphics || s.width <= 0 || s.height <= 0) return;
    // The last row needs just its visible width, not a full line: 320 x 200 with 320 bytes per
    // line needs 199 * 320 + 320 = 64000 bytes. The sum is made in 64 bits so that it cannot wrap
    // before the comparison.
    if (uint64_t(s.height - 1) * uint64_t(s.bytes_per_line) + uint64_t(s.width) > s.video_memory_bytes) return;
    // picture_changed stands first on purpose: with `force` tested before it, a forced draw would
    // skip the refresh of ws.shown and show old pixels.
    if (!picture_changed(s) && !force) return;
    if (!ws.texture || ws.texture_w != s.width || ws.texture_h != s.height) {
        if (ws.texture) SDL_DestroyTexture(ws.texture);
        ws.texture = SDL_CreateTexture(ws.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                       s.width, s.height);
        if (!ws.texture) return;
        ws.texture_w = s.width;
        ws.texture_h = s.height;
    }
    // The DAC is converted once per draw, so that each pixel costs one table lookup. The layout is
    // alpha, red, green, blue from the top byte down: full red is 0xFFFF0000.
    uint32_t colour[256];
    for (int i = 0; i < 256; ++i)
        colour[i] = 0xFF000000u | uint32_t(dac_to_8bit(s.dac[i][0])) << 16 |
                    uint32_t(dac_to_8bit(s.dac[i][1])) << 8 | dac_to_8bit(s.dac[i][2]);
    ws.pixels.resize(ws.shown.size());
    for (size_t i = 0; i < ws.shown.size(); ++i) ws.pixels[i] = colour[ws.shown[i]];
    SDL_UpdateTexture(ws.texture, nullptr, ws.pixels.data(), s.width * 4);
    int out_w = 0, out_h = 0;
    // Asked in pixels of the renderer, which can differ from the window size because the window
    // allows high DPI.
    SDL_GetRendererOutputSize(ws.renderer, &out_w, &out_h);
    int sw, sh;
    shown_size(s.width, s.height, sw, sh);
    PictureRect r = picture_rect(out_w, out_h, sw, sh);
    SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_SetRenderDrawColor(ws.renderer, 0, 0, 0, 255);
    // The clear paints black wherever the picture's rectangle leaves part of the window uncovered.
    SDL_RenderClear(ws.renderer);
    SDL_RenderCopy(ws.renderer, ws.texture, nullptr, &dst);
    SDL_RenderPresent(ws.renderer);
    ++ws.frames;
}

// The PC keyboard's scan code for the key at this place of the keyboard.
uint8_t pc_scan_code(SDL_Scancode code) {
    // SDL numbers the letters alphabetically while PC codes follow the rows of keys, so the
    // letters need a table.
    static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                        0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                        0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return letters[code - SDL_SCANCODE_A];
    // SDL puts 0 after 9, as the keyboard does, so one range serves all ten digits: 1 gives 0x02
    // and 0 gives 0x02 + 9 = 0x0B.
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
    // Kept for the text event that follows this key press, as that event carries characters but no
    // scan code.
    ws.text_scan = scan;
    switch (key.scancode) {
    case SDL_SCANCODE_ESCAPE: push_key(0x1B, scan); return;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: push_key(0x0D, scan); return;
    case SDL_SCANCODE_BACKSPACE: push_key(0x08, scan); return;
    // Shift+Tab has no character: it goes in as 0 with Tab's scan code, which tells it from plain
    // Tab's 0x09.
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
    // Ctrl with a letter becomes a control character, so Ctrl+C gives 3. The letter comes from
    // key.sym, which follows the desktop's layout, while the scan code follows the key's place.
    if ((key.mod & KMOD_CTRL) && key.sym >= SDLK_a && key.sym <= SDLK_z) push_key(uint8_t(key.sym - SDLK_a + 1), scan);
}

// The text is UTF-8, but just printable ASCII passes. The bytes of a longer character are all 0x80
// or above, so such a character is dropped whole. Several characters in one event share the last
// key's scan code.
void text_input(const char* text) {
    for (const char* p = text; *p; ++p) {
        uint8_t c = uint8_t(*p);
        if (c >= 0x20 && c < 0x7F) push_key(c, ws.text_scan);
    }
}

void take_events() {
    SDL_Event e;
    // A close event inside the loop sets ws.window to null, so the window is tested again before
    // each further event.
    while (ws.window && SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            ws.esc_pending = true;
            close_window();
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                ws.esc_pending = true;
                close_window();
                break;
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESTORED:
                ws.redraw = true; // the desktop lost or resized the picture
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
    if (ws.esc_pending && push_key(0x1B, 0x01)) ws.esc_pending = false;
}

// Reads the new mode from screen() instead of the argument. The forced draw shows the new picture
// at once instead of at the next service call.
void on_mode_change(uint8_t) {
    ScreenView s = screen();
    if (s.graphics) {
        open_window(s);
        draw(s, true);
    } else {
        close_window();
    }
}

void on_service() {
    // A pending Esc keeps this running after the window is gone; otherwise a full keyboard buffer
    // at closing time would lose the key.
    if (!ws.window && !ws.esc_pending) return;
    take_events();
    // take_events may just have closed the window.
    if (!ws.window) return;
    draw(screen(), ws.redraw);
    ws.redraw = false;
}

// Compares hooks by value, which works because the lists hold plain function pointers. Hooks of
// others keep their order, and an absent hook changes nothing.
template <typename T> void remove_hook(std::vector<T>& hooks, T hook) {
    hooks.erase(std::remove(hooks.begin(), hooks.end(), hook), hooks.end());
}

} // namespace

// Starts from a fresh state, which forgets old handles without destroying them, so an earlier
// attachment must be detached first.
void window_backend_attach() {
    ws = WindowState{};
    ws.attached = true;
    Machine& mm = m();
    mm.mode_hooks.push_back(on_mode_change);
    mm.backend_hooks.push_back(on_service);
    // A graphics mode set before the attachment will not call the hook any more, so the window is
    // opened here by hand.
    if (screen().graphics) on_mode_change(mm.low[bda_video_mode]);
}

// The window goes before the video subsystem it belongs to. The final reset clears video_failed,
// so a later attach may try again, and makes a second detach return at once.
void window_backend_detach() {
    if (!ws.attached) return;
    close_window();
    if (ws.video_up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    Machine& mm = m();
    remove_hook(mm.mode_hooks, &on_mode_change);
    remove_hook(mm.backend_hooks, &on_service);
    ws = WindowState{};
}

bool window_is_open() { return ws.window != nullptr; }

// The X11 window number, or 0 when no window is open or SDL runs on another driver such as
// Wayland.
uint64_t window_native_id() {
    if (!ws.window) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo needs the version filled in by the caller to know which layout of the
    // struct to use.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(ws.window, &info) && info.subsystem == SDL_SYSWM_X11)
        return uint64_t(info.info.x11.window);
#endif
    return 0;
}

uint32_t window_sdl_id() { return ws.window ? SDL_GetWindowID(ws.window) : 0; }
// Counts on across windows closed and reopened by mode changes; attach and detach set it back to
// 0.
uint64_t window_frames_shown() { return ws.frames; }

#else // no SDL2 in this build

// Registers no hooks, so the machine runs on without a window and the functions below have
// constant answers.
void window_backend_attach() { tell_no_window("this build has no window support"); }
void window_backend_detach() {}
bool window_is_open() { return false; }
uint64_t window_native_id() { return 0; }
uint32_t window_sdl_id() { return 0; }
uint64_t window_frames_shown() { return 0; }

#endif

} // namespace pc
