// The window back end: while a graphics mode is on, its screen is shown in a
// window, video memory through the DAC; the window's keys go into the BIOS
// keyboard buffer, but for its own (fullscreen, zoom, pause, step on and
// back, snapshot; q stands for Esc).  The title says which picture of the
// loop is out, at most ten times a second.  It
// draws whenever the machine asks it to present a picture and from
// service() (about 60 times a second while events come, ten while calm),
// only when the picture or the colours changed, and then only the rows that
// did; it never waits for the display's refresh.
#include "host/window_backend.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/picture_caption.h"
#include "host/sdl_loader.h"
#include "host/snapshot.h"
#include "host/window_keys.h"
#include "host/window_layout.h"
#include "pc/attach.h"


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

// A calm window's services: ten a second, the title's own pace.
constexpr int64_t calm_service_interval_ns = 100'000'000;

class WindowBackend final : public Backend {
  public:
    void start() override {
        ScreenView s = screen();
        if (s.graphics) mode_changed(s.bios_mode, s.vesa_mode);
    }

    void stop() override {
        close_window();
        if (video_up_) sdl_->QuitSubSystem(SDL_INIT_VIDEO);
        video_up_ = false;
    }

    bool delivers_keys() const override { return window_ != nullptr; }
    // a person looks at the graphics screen while the window is open
    bool presents() const override { return window_ != nullptr; }
    // The machine presents what the program puts out and wakes this back end
    // when the X connection has events, so a calm window (its last service
    // took no event, drew nothing and held back no title) is looked at only
    // as a safety net; a busy one (a key just handled, the desktop resizing
    // it) about 60 times a second, for what SDL queues without the
    // connection waking anyone.
    int64_t next_service_ns(int64_t last) const override {
        return last + (calm_ ? calm_service_interval_ns : frame_interval_ns);
    }
    void present() override { draw(screen(), false); }
    int wait_descriptor() const override { return window_ ? x_descriptor_ : -1; }

    uint64_t native_id() const {
        if (!window_) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo info;
        if (window_info(info) && info.subsystem == SDL_SYSWM_X11) return uint64_t(info.info.x11.window);
#endif
        return 0;
    }
    uint32_t sdl_id() const { return window_ ? sdl_->GetWindowID(window_) : 0; }
    uint64_t frames_shown() const { return frames_; }
    bool is_open() const { return window_ != nullptr; }

    bool start_video() {
        if (video_up_) return true;
        if (video_failed_) return false;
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
            video_failed_ = true;
            tell_no_window("no X or Wayland display");
            return false;
        }
        std::string why;
        sdl_ = load_sdl(why);
        if (!sdl_) {
            video_failed_ = true;
            tell_no_window(why);
            return false;
        }
        // the machine restores the terminal on signals itself
        sdl_->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        sdl_->SetHint(SDL_HINT_RENDER_VSYNC, "0");
        sdl_->SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        sdl_->SetHint(SDL_HINT_APP_NAME, program_invocation_short_name);
        sdl_->SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
        if (sdl_->InitSubSystem(SDL_INIT_VIDEO) != 0) {
            video_failed_ = true;
            tell_no_window(sdl_->GetError());
            return false;
        }
        const char* driver = sdl_->GetCurrentVideoDriver();
        if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
            sdl_->QuitSubSystem(SDL_INIT_VIDEO);
            video_failed_ = true;
            tell_no_window("no desktop to show it on");
            return false;
        }
        video_up_ = true;
        return true;
    }

    bool window_info(SDL_SysWMinfo& info) const {
        SDL_VERSION(&info.version);
        return window_ && sdl_->GetWindowWMInfo(window_, &info);
    }

    void close_window() {
        if (!window_) return;
        if (texture_) sdl_->DestroyTexture(texture_);
        if (renderer_) sdl_->DestroyRenderer(renderer_);
        sdl_->DestroyWindow(window_);
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        texture_w_ = texture_h_ = 0;
        shown_.clear();
        title_pace_.forget();
        shown_title_.clear();
        x_descriptor_ = -1;
        // a new window starts as the monitor showed the screen
        fullscreen_ = false;
        own_fullscreen_ = false;
        zoomed_ = false;
    }

    void window_size_for(int width, int height, int& w, int& h) {
        int sw, sh;
        shown_size(width, height, sw, sh);
        SDL_Rect desk{0, 0, 0, 0};
        if (sdl_->GetDisplayUsableBounds(0, &desk) != 0) sdl_->GetDisplayBounds(0, &desk);
        initial_window_size(desk.w, desk.h, sw, sh, w, h);
    }

    void open_window(const ScreenView& s) {
        if (!start_video()) return;
        int w, h;
        window_size_for(s.width, s.height, w, h);
        redraw_ = true;
        if (window_) {
            sdl_->SetWindowSize(window_, w, h);
            return;
        }
        // hidden until it has its names: a desktop reads the class when the window appears
        window_ = sdl_->CreateWindow(title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
        if (!window_) {
            tell_no_window(sdl_->GetError());
            return;
        }
        create_renderer();
        if (!renderer_) {
            tell_no_window(sdl_->GetError());
            close_window();
            return;
        }
        sdl_->SetWindowMinimumSize(window_, 64, 48);
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo info;
        if (window_info(info) && info.subsystem == SDL_SYSWM_X11) {
            x_descriptor_ = ConnectionNumber(info.info.x11.display);
            x11_names().set_class(info.info.x11.display, info.info.x11.window, program_invocation_short_name);
        }
#endif
        show_title();
        sdl_->ShowWindow(window_);
        sdl_->StartTextInput();
    }

    // On X with no graphics card behind OpenGL (a virtual X server, a
    // machine without one), scaling the picture on the processor costs far
    // less without the detour through OpenGL: SDL's software renderer, and
    // the window's own surface to take it straight to the server.  A
    // renderer the user chose is left as chosen.
    void create_renderer() {
        const char* chosen = std::getenv("SDL_RENDER_DRIVER");
        const char* driver = sdl_->GetCurrentVideoDriver();
        const bool choose = !(chosen && *chosen) && driver && std::strcmp(driver, "x11") == 0;
        bool on_processor = false;
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo info;
        if (choose && window_info(info) && info.subsystem == SDL_SYSWM_X11)
            on_processor = !x11_names().gl_on_card(info.info.x11.display);
#endif
        if (!on_processor) {
            renderer_ = sdl_->CreateRenderer(window_, -1, 0);
            if (renderer_ && choose && gl_on_processor(renderer_)) {
                sdl_->DestroyRenderer(renderer_);
                renderer_ = nullptr;
                on_processor = true;
            }
        }
        if (on_processor) sdl_->SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (!renderer_) renderer_ = sdl_->CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }

    // The renderer draws with OpenGL, and that OpenGL is one of Mesa's
    // rasterisers on the processor.
    bool gl_on_processor(SDL_Renderer* r) const {
        SDL_RendererInfo info;
        if (sdl_->GetRendererInfo(r, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
            return false;
        // the renderer's context is the current one
        using GetString = const unsigned char* (*)(unsigned);
        auto get_string = reinterpret_cast<GetString>(sdl_->GL_GetProcAddress("glGetString"));
        const unsigned gl_renderer = 0x1F01;
        const char* name = get_string ? reinterpret_cast<const char*>(get_string(gl_renderer)) : nullptr;
        if (!name) return false;
        for (const char* rasteriser : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
            if (std::strstr(name, rasteriser)) return true;
        return false;
    }

    // "Cinerun - FILE - 12/50", or what else the program named its window
    std::string title() const {
        std::string t = window_title();
        if (t.empty()) t = program_invocation_short_name;
        return picture_caption(t, picture_position(), clock_paused(), note_.text(monotonic_now()));
    }

    static int64_t monotonic_now() {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }

    // False when a change of the title is held back by its pace.
    bool show_title() {
        if (!window_) return true;
        std::string t = title();
        if (!title_pace_.due(t, monotonic_now())) return t == shown_title_;
        shown_title_ = t;
        sdl_->SetWindowTitle(window_, t.c_str());
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo info;
        if (window_info(info) && info.subsystem == SDL_SYSWM_X11)
            x11_names().set_icon(info.info.x11.display, info.info.x11.window, t);
#endif
        return true;
    }

    // What changed since the last drawing: the rows [changed_from_, changed_to_)
    // of the picture, with those that hold a colour the DAC changed, which
    // are put through it again (a palette cycle changes a few entries).
    bool picture_changed(const ScreenView& s) {
        size_t w = size_t(s.width), h = size_t(s.height);
        changed_from_ = h;
        changed_to_ = 0;
        bool colours_changed = false;
        if (shown_.size() != w * h) {
            shown_.assign(w * h, 0);
            colours_changed = true;
        }
        for (size_t y = 0; y < h; ++y) {
            const uint8_t* row = s.video_memory + y * size_t(s.bytes_per_line);
            uint8_t* kept = shown_.data() + y * w;
            if (std::memcmp(row, kept, w) != 0) {
                std::memcpy(kept, row, w);
                changed_from_ = std::min(changed_from_, y);
                changed_to_ = y + 1;
            }
        }
        // the DAC as it stands, whatever changed it and however little else did
        if (std::memcmp(shown_dac_, s.dac, sizeof shown_dac_) != 0 && !colours_changed) {
            bool entry_changed[256] = {};
            for (int i = 0; i < 256; ++i) entry_changed[i] = std::memcmp(shown_dac_[i], s.dac[i], 3) != 0;
            for (size_t y = 0; y < h; ++y) {
                if (y >= changed_from_ && y < changed_to_) continue;
                const uint8_t* kept = shown_.data() + y * w;
                if (std::any_of(kept, kept + w, [&](uint8_t index) { return entry_changed[index]; })) {
                    changed_from_ = std::min(changed_from_, y);
                    changed_to_ = std::max(changed_to_, y + 1);
                }
            }
        }
        std::memcpy(shown_dac_, s.dac, sizeof shown_dac_);
        if (colours_changed) {
            changed_from_ = 0;
            changed_to_ = h;
        }
        return changed_from_ < changed_to_;
    }

    // The part of the screen shown: the whole mode, or zoomed the picture's area.
    SDL_Rect shown_part(const ScreenView& s) const {
        SDL_Rect part{0, 0, s.width, s.height};
        int x, y, w, h;
        if (zoomed_ && picture_area(x, y, w, h)) part = SDL_Rect{x, y, w, h};
        return part;
    }

    // True when it drew.
    bool draw(const ScreenView& s, bool force) {
        if (!window_ || !s.graphics || s.width <= 0 || s.height <= 0) return false;
        if (uint64_t(s.height - 1) * uint64_t(s.bytes_per_line) + uint64_t(s.width) > s.video_memory_bytes) return false;
        if (!picture_changed(s) && !force) return false;
        if (!texture_ || texture_w_ != s.width || texture_h_ != s.height) {
            if (texture_) sdl_->DestroyTexture(texture_);
            // no alpha: a copy that blends nothing, and the format of an X
            // window's surface, which the software renderer then only scales
            texture_ = sdl_->CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, s.width,
                                         s.height);
            if (!texture_) return false;
            texture_w_ = s.width;
            texture_h_ = s.height;
            changed_from_ = 0;
            changed_to_ = size_t(s.height);
        }
        if (changed_from_ < changed_to_) {
            uint32_t colour[256];
            for (int i = 0; i < 256; ++i)
                colour[i] = uint32_t(dac_to_8bit(s.dac[i][0])) << 16 | uint32_t(dac_to_8bit(s.dac[i][1])) << 8 |
                            dac_to_8bit(s.dac[i][2]);
            const size_t w = size_t(s.width);
            pixels_.resize(shown_.size());
            for (size_t i = changed_from_ * w; i < changed_to_ * w; ++i) pixels_[i] = colour[shown_[i]];
            SDL_Rect rows{0, int(changed_from_), s.width, int(changed_to_ - changed_from_)};
            sdl_->UpdateTexture(texture_, &rows, pixels_.data() + changed_from_ * w, s.width * 4);
            changed_from_ = changed_to_ = 0;
        }
        int out_w = 0, out_h = 0;
        sdl_->GetRendererOutputSize(renderer_, &out_w, &out_h);
        SDL_Rect part = shown_part(s);
        int sw, sh;
        shown_area_size(s.width, s.height, part.w, part.h, sw, sh);
        // in a window of its own making the picture stays sharp (whole
        // multiples); fullscreen and zoomed it fills what it can
        PictureRect r = (zoomed_ || fullscreen_) ? fitted_rect(out_w, out_h, sw, sh) : picture_rect(out_w, out_h, sw, sh);
        SDL_Rect dst{r.x, r.y, r.w, r.h};
        sdl_->SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        sdl_->RenderClear(renderer_);
        sdl_->RenderCopy(renderer_, texture_, &part, &dst);
        sdl_->RenderPresent(renderer_);
        ++frames_;
        return true;
    }

    // The window's own keys, which the program never sees: fullscreen, zoom,
    // pause and step.
    void window_action(const WindowKeyPress& press, bool repeat) {
        // a key held down does not flicker the view or the clock
        if (repeat) return;
        switch (press.action) {
        case WindowAction::none: return;
        case WindowAction::fullscreen: toggle_fullscreen(); break;
        case WindowAction::zoom:
            zoomed_ = !zoomed_;
            redraw_ = true;
            break;
        case WindowAction::pause: pause_clock(!clock_paused()); break;
        case WindowAction::step: step_clock(); break;
        case WindowAction::step_back: step_back_clock(); break;
        case WindowAction::snapshot: note_.set(snapshot_now(), monotonic_now()); break;
        }
        // F11 and Alt+Enter change nothing the title shows
        if (press.text_to_drop) show_title();
    }

    void toggle_fullscreen() {
        redraw_ = true;
        if (own_fullscreen_ || (!fullscreen_ && !window_manager_runs())) return toggle_own_fullscreen();
        fullscreen_ = !fullscreen_;
        sdl_->SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }

    bool window_manager_runs() const {
#if defined(SDL_VIDEO_DRIVER_X11)
        SDL_SysWMinfo info;
        if (window_info(info) && info.subsystem == SDL_SYSWM_X11) return x11_names().window_manager(info.info.x11.display);
#endif
        return true;
    }

    // With no window manager a request for fullscreen goes unheard, and SDL
    // would draw for a screen-sized window the server never made: the
    // window covers the screen by itself instead, and goes back to where
    // and how large it was.
    void toggle_own_fullscreen() {
        if (own_fullscreen_) {
            sdl_->SetWindowSize(window_, kept_.w, kept_.h);
            sdl_->SetWindowPosition(window_, kept_.x, kept_.y);
            own_fullscreen_ = fullscreen_ = false;
            return;
        }
        SDL_Rect screen_bounds{0, 0, 0, 0};
        const int display = sdl_->GetWindowDisplayIndex(window_);
        if (sdl_->GetDisplayBounds(display < 0 ? 0 : display, &screen_bounds) != 0 || screen_bounds.w <= 0) return;
        sdl_->GetWindowPosition(window_, &kept_.x, &kept_.y);
        sdl_->GetWindowSize(window_, &kept_.w, &kept_.h);
        sdl_->SetWindowPosition(window_, screen_bounds.x, screen_bounds.y);
        sdl_->SetWindowSize(window_, screen_bounds.w, screen_bounds.h);
        own_fullscreen_ = fullscreen_ = true;
    }

    // Esc, or the window closed: the program's current wait ends now.
    void end_playback_key() {
        if (!push_key(0x1B, 0x01)) {
            esc_pending_ = true; // once the buffer has room
            return;
        }
        esc_pending_ = false;
        end_waits_now();
    }

    // Keys that give no text; printable characters come as text input, so that
    // the desktop's keyboard layout and Shift hold.
    void key_down(const SDL_Keysym& key, bool repeat) {
        const WindowKeyPress press = window_key_press(key);
        text_to_drop_ = press.text_to_drop;
        if (press.action != WindowAction::none) return window_action(press, repeat);
        text_scan_ = press.scan;
        // q held down is one Esc, as the other window keys act once
        if (press.escape && press.text_to_drop && repeat) return;
        if (press.escape) end_playback_key();
        else if (press.push) push_key(press.ascii, press.scan);
    }

    void text_input(const char* text) {
        for (char c : window_text_keys(text, text_to_drop_)) push_key(uint8_t(c), text_scan_);
        text_to_drop_ = 0;
    }

    void window_closed() {
        close_window();
        end_playback_key();
    }

    // True when there was one.
    bool take_events() {
        SDL_Event e;
        bool took = false;
        while (window_ && sdl_->PollEvent(&e)) {
            took = true;
            switch (e.type) {
            case SDL_QUIT: window_closed(); break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: window_closed(); break;
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED:
                    redraw_ = true; // the desktop lost or resized the picture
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
        if (esc_pending_) end_playback_key();
        return took;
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
        calm_ = false;
        if (!window_ && !esc_pending_) return;
        const bool took = take_events();
        if (!window_) return;
        // the pictures a step back runs through are not shown, nor their numbers
        if (clock_seeking()) return;
        const bool title_out = show_title(); // the clock may have been paused or resumed elsewhere
        const bool drew = draw(screen(), redraw_);
        redraw_ = false;
        calm_ = !took && title_out && !drew && !esc_pending_;
    }

  private:
    const Sdl* sdl_ = nullptr;
    bool video_up_ = false;
    bool video_failed_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texture_w_ = 0, texture_h_ = 0;
    int x_descriptor_ = -1;       // the X connection, readable when events come
    std::vector<uint8_t> shown_; // the picture last drawn, width x height
    uint8_t shown_dac_[256][3] = {};
    std::vector<uint32_t> pixels_;   // the picture through the DAC
    size_t changed_from_ = 0, changed_to_ = 0;
    // ten titles a second at most: a desktop redraws its frame for each
    CaptionPace title_pace_{100'000'000};
    CaptionNote note_; // the snapshot's name, for a moment
    bool redraw_ = true;
    bool calm_ = false; // the last service found nothing to do
    std::string shown_title_;
    bool fullscreen_ = false;
    bool own_fullscreen_ = false; // covering the screen by itself, without a window manager
    SDL_Rect kept_{0, 0, 0, 0};   // where the window was before it did
    bool zoomed_ = false;      // only the picture's area, not the whole mode
    bool esc_pending_ = false; // Esc still to deliver, when the buffer was full
    char text_to_drop_ = 0;    // the text of the window key just pressed
    uint8_t text_scan_ = 0;    // scan code of the key whose text comes next
    uint64_t frames_ = 0;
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
