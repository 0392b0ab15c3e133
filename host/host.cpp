#include "host/host.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/desktop.h"
#include "host/terminal_picture.h"
#include "host/window_backend.h"

namespace host {

namespace {

// The terminal picture asked for where standard output is no terminal (a
// pipe, a file): nothing can be drawn there, and the person hears why once,
// when the first picture would have been shown.
class NoTerminalPictureNote final : public pc::Backend {
  public:
    void service() override {}
    // nothing to look at: it never wakes an idle machine
    int64_t next_service_ns(int64_t last) const override { return last + 3'600'000'000'000; }
    void mode_changed(uint8_t, uint16_t) override {
        if (told_ || !pc::screen().graphics) return;
        told_ = true;
        pc::note_stderr("The terminal picture is not shown: standard output is not a terminal.\n");
    }

  private:
    bool told_ = false;
};

} // namespace

Display graphics_screen_from_environment() {
    const char* chosen = std::getenv("CINERUN_SCREEN");
    if (chosen && *chosen) {
        if (std::strcmp(chosen, "window") == 0) return Display::window;
        if (std::strcmp(chosen, "terminal") == 0) return Display::terminal_picture;
        if (std::strcmp(chosen, "none") == 0) return Display::none;
        pc::note_stderr("CINERUN_SCREEN is window, terminal or none; the screen is chosen as without it.\n");
    }
    if (desktop_reachable()) return Display::window;
    if (isatty(1)) return Display::terminal_picture;
    // the window back end finds no desktop either and says so once, as
    // without the terminal picture; nothing is shown
    return Display::window;
}

void attach_graphics_screen(Display display) {
    std::unique_ptr<pc::Backend> backend;
    switch (display) {
    case Display::none:
    case Display::terminal: return; // the text screen's back end is attach()'s
    case Display::window: backend = make_window_backend(); break;
    case Display::terminal_picture:
        if (isatty(1)) backend = make_terminal_picture_backend();
        else backend = std::make_unique<NoTerminalPictureNote>();
        break;
    }
    if (backend) pc::attach_backend(std::move(backend));
}

void install_graphics_screen(const pc::Config& config, Display display) {
    pc::install(config);
    attach_graphics_screen(display);
}

} // namespace host
