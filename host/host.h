// What shows the machine's screens where a program runs, chosen by its
// main() (or a test): nothing, the graphics screen in a window, or the text
// screen in the terminal, or the graphics screen drawn in the terminal.
#pragma once

#include "pc/config.h"
#include "pc/pc.h"

namespace host {

enum class Display {
    none,     // nothing is shown (build machines, tests, pipes)
    window,   // graphics modes in a window, when a desktop is there
    terminal, // the text screen in the terminal the program runs in
    terminal_picture, // graphics modes drawn in the terminal (no desktop, SSH)
};

// Where Cinerun shows its graphics screen: CINERUN_SCREEN (window, terminal
// or none) when set; else the window when a display can be reached, else the
// terminal picture when standard output is a terminal, else nothing (the
// window back end, which says it has no desktop and shows nothing).
Display graphics_screen_from_environment();

// Attaches the back end for `display` to the machine installed now
// (library `host`).
void attach(Display display);
// A new machine with that back end.
void install(const pc::Config& config, Display display);

// The same for the graphics screens alone (library `host_graphics`):
// Display::terminal attaches nothing, and a program that links only these
// starts without the terminal's text library.
void attach_graphics_screen(Display display);
void install_graphics_screen(const pc::Config& config, Display display);

} // namespace host
