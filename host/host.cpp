#include "host/host.h"

#include "host/terminal_backend.h"
#include "host/window_backend.h"

namespace host {

void attach(Display display) {
    std::unique_ptr<pc::Backend> backend;
    switch (display) {
    case Display::none: return;
    case Display::window: backend = make_window_backend(); break;
    case Display::terminal: backend = make_terminal_backend(); break;
    }
    if (backend) pc::attach_backend(std::move(backend));
}

void install(const pc::Config& config, Display display) {
    pc::install(config);
    attach(display);
}

} // namespace host
