// Every back end, the text screen's among them: a program that links this
// links the terminal's text library too, which Cinerun does not.
#include "host/host.h"

#include "host/terminal_backend.h"

namespace host {

void attach(Display display) {
    if (display != Display::terminal) return attach_graphics_screen(display);
    pc::attach_backend(make_terminal_backend());
}

void install(const pc::Config& config, Display display) {
    pc::install(config);
    attach(display);
}

} // namespace host
