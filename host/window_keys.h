// What a key pressed in the window means: one of the person's keys
// (fullscreen, zoom, pause, step on or back, snapshot; pc/person_keys.h),
// which the program never sees, or a PC key for the BIOS keyboard buffer.
// Pure functions of SDL's key record, so that the table of keys is tested
// without a window.
#pragma once

#ifdef HAVE_SDL2

#include <SDL.h>

#include <cstdint>
#include <string>

#include "pc/person_keys.h"

namespace host {

// The person's action a key takes (end_playback comes as `escape`: the
// program hears it).
using WindowAction = pc::PersonAction;

struct WindowKeyPress {
    // One of the window's keys: then nothing goes to the program.
    WindowAction action = WindowAction::none;
    // The character the window key's text input will bring, which is dropped
    // then ('f', 'z', ' ', '.', ',', 's', and 'q' of escape); 0 for keys that bring none (F11, Alt+Enter).
    char text_to_drop = 0;
    // Esc, and q as Esc: the program's current wait ends at once.
    bool escape = false;
    // A key without text goes to the BIOS buffer now; printable characters
    // come later as text input, with `scan` as their scan code.
    bool push = false;
    uint8_t ascii = 0;
    uint8_t scan = 0;
};

// The PC keyboard's scan code for the key at this place of the keyboard; 0
// for a key the PC has none for.
uint8_t pc_scan_code(SDL_Scancode code);

// A key pressed (held keys repeat the same answer: the caller decides what a
// repeat does).
WindowKeyPress window_key_press(const SDL_Keysym& key);

// The characters of a text input that go to the program: printable ASCII,
// without the one a window key just brought (in either case, as Shift makes
// its letter a capital).
std::string window_text_keys(const char* text, char text_to_drop);

} // namespace host

#endif // HAVE_SDL2
