// The window back end: while a graphics mode is on, its screen is shown in a
// window, video memory through the DAC; the window's keys go into the BIOS
// keyboard buffer, but for the person's own (fullscreen, zoom, pause, step
// on and back, snapshot; q stands for Esc).  It draws whenever the machine
// asks it to present a picture and from service() (about 60 times a second
// while events come, ten while calm), only when the picture or the colours
// changed, and then only the rows that did; it never waits for the
// display's refresh.  The title says which picture of the loop is out: it is
// set with the picture it names, in the same presentation, so that the two
// never disagree.
//
// The rooms: SDL's start and the renderer's choice in window_video, the
// picture in window_canvas, fullscreen in window_fullscreen, what a key
// means in window_keys; here the window's life, its title, and its events.
#include "host/window_backend.h"

#include <cerrno>
#include <string>

#include "base/monotonic.h"
#include "base/shown_name.h"
#include "host/picture_caption.h"
#include "host/snapshot.h"
#include "host/window_canvas.h"
#include "host/window_fullscreen.h"
#include "host/window_keys.h"
#include "host/window_layout.h"
#include "host/window_video.h"
#include "pc/attach.h"

namespace host {

using namespace pc;

#ifdef HAVE_SDL2

namespace {

// A calm window's services: ten a second, enough for a note in the title to
// go when its time is over.
constexpr int64_t calm_service_interval_ns = 100'000'000;

class WindowBackend final : public Backend {
  public:
    void start() override;
    void stop() override;
    void mode_changed(uint8_t, uint16_t) override;
    void service() override;
    // the picture the program put out, and its number with it
    void present() override { draw(screen(), false); }

    bool delivers_keys() const override { return window_ != nullptr; }
    // a person looks at the graphics screen while the window is open
    bool presents() const override { return window_ != nullptr; }
    // The machine presents what the program puts out and wakes this back end
    // when the X connection has events, so a calm window (its last service
    // took no event and drew nothing) is looked at only
    // as a safety net; a busy one (a key just handled, the desktop resizing
    // it) about 60 times a second, for what SDL queues without the
    // connection waking anyone.
    int64_t next_service_ns(int64_t last) const override {
        return last + (calm_ ? calm_service_interval_ns : frame_interval_ns);
    }
    int wait_descriptor() const override { return window_ ? x_descriptor_ : -1; }

    uint64_t native_id() const;
    uint32_t sdl_id() const { return window_ ? sdl_->GetWindowID(window_) : 0; }
    uint64_t frames_shown() const { return frames_; }
    bool is_open() const { return window_ != nullptr; }

  private:
    // ---- the window's life
    void open_window(const ScreenView& s);
    bool create_window(int w, int h);
    void close_window();
    void window_closed();
    // ---- the picture and the title
    bool draw(const ScreenView& s, bool force);
    SDL_Rect shown_part(const ScreenView& s) const;
    std::string title() const;
    void show_title();
    // ---- events and keys
    bool take_events();
    void window_event(uint8_t event);
    void key_down(const SDL_Keysym& key, bool repeat);
    void text_input(const char* text);
    void window_action(const WindowKeyPress& press, bool repeat);
    void end_playback_key();

    WindowVideo video_;
    const Sdl* sdl_ = nullptr;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    int x_descriptor_ = -1; // the X connection, readable when events come
    WindowCanvas canvas_;
    WindowFullscreen fullscreen_;
    bool zoomed_ = false; // only the picture's area, not the whole mode
    CaptionNote note_; // the snapshot's name, for a moment
    std::string shown_title_;
    bool redraw_ = true;
    bool calm_ = false;        // the last service found nothing to do
    bool esc_pending_ = false; // Esc still to deliver, when the buffer was full
    char text_to_drop_ = 0;    // the text of the window key just pressed
    uint8_t text_scan_ = 0;    // scan code of the key whose text comes next
    uint64_t frames_ = 0;
};

// ---- the window's life -------------------------------------------------------------

void WindowBackend::start() {
    ScreenView s = screen();
    if (s.graphics) mode_changed(s.bios_mode, s.vesa_mode);
}

void WindowBackend::stop() {
    close_window();
    video_.stop();
}

void WindowBackend::mode_changed(uint8_t, uint16_t) {
    ScreenView s = screen();
    if (s.graphics) {
        open_window(s);
        draw(s, true);
    } else {
        close_window();
    }
}

void WindowBackend::open_window(const ScreenView& s) {
    if (!(sdl_ = video_.start())) return;
    int sw, sh, w, h;
    shown_size(s.width, s.height, sw, sh);
    SDL_Rect desk{0, 0, 0, 0};
    if (sdl_->GetDisplayUsableBounds(0, &desk) != 0) sdl_->GetDisplayBounds(0, &desk);
    initial_window_size(desk.w, desk.h, sw, sh, w, h);
    redraw_ = true;
    if (window_) {
        sdl_->SetWindowSize(window_, w, h);
        return;
    }
    if (!create_window(w, h)) return;
    show_title();
    sdl_->ShowWindow(window_);
    sdl_->StartTextInput();
}

bool WindowBackend::create_window(int w, int h) {
    // hidden until it has its names: a desktop reads the class when the window appears
    window_ = sdl_->CreateWindow(title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                 SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!window_) {
        tell_no_window(sdl_->GetError());
        return false;
    }
    const WindowDrawing drawing = choose_window_drawing(*sdl_, window_);
    renderer_ = drawing.renderer;
    if (!renderer_ && !drawing.on_surface) {
        tell_no_window(sdl_->GetError());
        close_window();
        return false;
    }
    canvas_.set_target(window_, renderer_);
    sdl_->SetWindowMinimumSize(window_, 64, 48);
#if defined(SDL_VIDEO_DRIVER_X11)
    X11Handles x;
    if (x11_handles(*sdl_, window_, x)) {
        x_descriptor_ = ConnectionNumber(x.display);
        x11_names().set_class(x.display, x.window, program_invocation_short_name);
    }
#endif
    return true;
}

void WindowBackend::close_window() {
    if (!window_) return;
    canvas_.forget(*sdl_);
    if (renderer_) sdl_->DestroyRenderer(renderer_);
    sdl_->DestroyWindow(window_);
    renderer_ = nullptr;
    window_ = nullptr;
    shown_title_.clear();
    x_descriptor_ = -1;
    // a new window starts as the monitor showed the screen
    fullscreen_.forget();
    zoomed_ = false;
}

void WindowBackend::window_closed() {
    close_window();
    end_playback_key();
}

uint64_t WindowBackend::native_id() const {
#if defined(SDL_VIDEO_DRIVER_X11)
    X11Handles x;
    if (window_ && x11_handles(*sdl_, window_, x)) return uint64_t(x.window);
#endif
    return 0;
}

// ---- the picture and the title ----------------------------------------------------

// The part of the screen shown: the whole mode, or zoomed the picture's area.
SDL_Rect WindowBackend::shown_part(const ScreenView& s) const {
    SDL_Rect part{0, 0, s.width, s.height};
    int x, y, w, h;
    if (zoomed_ && picture_area(x, y, w, h)) part = SDL_Rect{x, y, w, h};
    return part;
}

// The picture when it changed (or `force`), and the title with it: both
// go out in one presentation.  True when the picture was drawn.  In a window
// of its own making the picture stays sharp (whole multiples); fullscreen
// and zoomed it fills what it can.
bool WindowBackend::draw(const ScreenView& s, bool force) {
    if (!window_) return false;
    const bool drew = canvas_.draw(*sdl_, s, shown_part(s), zoomed_ || fullscreen_.on(), force);
    show_title();
    if (!drew) return false;
    canvas_.present(*sdl_);
    ++frames_;
    return true;
}

// "Cinerun - FILE - 12/50", or what else the program named its window.  The
// file's name, as typed, may hold what a desktop would act on (control
// characters, bytes that are no UTF-8): shown escaped.
std::string WindowBackend::title() const {
    std::string t = window_title();
    if (t.empty()) t = program_invocation_short_name;
    return base::shown_name(picture_caption(t, picture_position(), clock_paused(), note_.text(base::monotonic_ns())));
}

// Sets the title when what it says changed.
void WindowBackend::show_title() {
    if (!window_) return;
    std::string t = title();
    if (t == shown_title_) return;
    shown_title_ = t;
    sdl_->SetWindowTitle(window_, t.c_str());
#if defined(SDL_VIDEO_DRIVER_X11)
    X11Handles x;
    if (x11_handles(*sdl_, window_, x)) x11_names().set_icon(x.display, x.window, t);
#endif
}

void WindowBackend::service() {
    calm_ = false;
    if (!window_ && !esc_pending_) return;
    const bool took = take_events();
    if (!window_) return;
    // the pictures a step back runs through are not shown, nor their numbers
    if (clock_seeking()) return;
    // the title too: the clock may have been paused or resumed elsewhere
    const bool drew = draw(screen(), redraw_);
    redraw_ = false;
    calm_ = !took && !drew && !esc_pending_;
}

// ---- events and keys ---------------------------------------------------------------

// True when there was one.
bool WindowBackend::take_events() {
    SDL_Event e;
    bool took = false;
    while (window_ && sdl_->PollEvent(&e)) {
        took = true;
        switch (e.type) {
        case SDL_QUIT: window_closed(); break;
        case SDL_WINDOWEVENT: window_event(e.window.event); break;
        case SDL_KEYDOWN: key_down(e.key.keysym, e.key.repeat != 0); break;
        case SDL_TEXTINPUT: text_input(e.text.text); break;
        default: break;
        }
    }
    if (esc_pending_) end_playback_key();
    return took;
}

void WindowBackend::window_event(uint8_t event) {
    switch (event) {
    case SDL_WINDOWEVENT_CLOSE: window_closed(); break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
        redraw_ = true; // the desktop lost or resized the picture
        break;
    default: break;
    }
}

// Keys that give no text; printable characters come as text input, so that
// the desktop's keyboard layout and Shift hold.
void WindowBackend::key_down(const SDL_Keysym& key, bool repeat) {
    const WindowKeyPress press = window_key_press(key);
    text_to_drop_ = press.text_to_drop;
    if (press.action != WindowAction::none) return window_action(press, repeat);
    text_scan_ = press.scan;
    // q held down is one Esc, as the other window keys act once
    if (press.escape && press.text_to_drop && repeat) return;
    if (press.escape) end_playback_key();
    else if (press.push) push_key(press.ascii, press.scan);
}

void WindowBackend::text_input(const char* text) {
    for (char c : window_text_keys(text, text_to_drop_)) push_key(uint8_t(c), text_scan_);
    text_to_drop_ = 0;
}

// The person's keys, which the program never sees: fullscreen, zoom, pause
// and step.
void WindowBackend::window_action(const WindowKeyPress& press, bool repeat) {
    // a key held down does not flicker the view or the clock
    if (repeat) return;
    switch (press.action) {
    case WindowAction::none:
    case WindowAction::end_playback: return; // Esc is the program's, as a key
    case WindowAction::fullscreen:
        redraw_ = true;
        fullscreen_.toggle(*sdl_, window_);
        break;
    case WindowAction::zoom:
        zoomed_ = !zoomed_;
        redraw_ = true;
        break;
    case WindowAction::pause: pause_clock(!clock_paused()); break;
    case WindowAction::step: step_clock(); break;
    case WindowAction::step_back: step_back_clock(); break;
    case WindowAction::snapshot: note_.set(snapshot_now(), base::monotonic_ns()); break;
    }
    // F11 and Alt+Enter change nothing the title shows
    if (press.text_to_drop) show_title();
}

// Esc, or the window closed: the program's current wait ends now.
void WindowBackend::end_playback_key() {
    if (!push_key(0x1B, 0x01)) {
        esc_pending_ = true; // once the buffer has room
        return;
    }
    esc_pending_ = false;
    end_waits_now();
}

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
