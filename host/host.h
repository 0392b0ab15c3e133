// What shows the machine's screens where a program runs, chosen by its
// main() (or a test): nothing, the graphics screen in a window, or the text
// screen in the terminal.
#pragma once

#include "pc/pc.h"

namespace host {

enum class Display {
    none,     // nothing is shown (build machines, tests, pipes)
    window,   // graphics modes in a window, when a desktop is there
    terminal, // the text screen in the terminal the program runs in
};

// Attaches the back end for `display` to the machine installed now.
void attach(Display display);
// A new machine with that back end.
void install(const pc::Config& config, Display display);

} // namespace host
