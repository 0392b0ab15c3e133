// The person's keys: what the one watching does to the playback itself
// (pause, step, a snapshot, the window's view), which the program never
// sees, and the keys the program reads that --help names beside them.  The
// one table every back end maps its keys by and --help prints.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>

namespace pc {

enum class PersonAction { none, end_playback, pause, step, step_back, snapshot, fullscreen, zoom };

// Where a key was typed: in the window, or in a terminal (the terminal
// picture, or the text screen's terminal while a graphics mode plays).
enum class KeysFrom { window, terminal };

struct PersonKey {
    PersonAction action;
    // The character that does it, in either case (Shift+S saves too); 0 for
    // the program's own keys, which are listed for --help alone.
    char letter;
    // Of the window's view: a terminal has no say in it.
    bool window_only;
    const char* keys; // as --help names them
    const char* what;
};

// Esc itself, the digits, F11 and Alt+Enter are keys of no character a
// terminal and a window share: the program reads the first two, the window
// takes the others by their place on the keyboard.
inline constexpr PersonKey person_keys[] = {
    {PersonAction::end_playback, 'q', false, "Esc, q", "end playback (q in the window or the terminal picture)"},
    {PersonAction::none, 0, false, "0", "no wait between pictures; 1 (slowest) to 9 set the wait"},
    {PersonAction::pause, ' ', false, "Space", "pause and resume"},
    {PersonAction::step, '.', false, ".", "while paused: the next picture"},
    {PersonAction::step_back, ',', false, ",", "while paused: the picture before"},
    {PersonAction::snapshot, 's', false, "s", "save the screen as FILE-NNNN.png in the current folder"},
    {PersonAction::fullscreen, 'f', true, "F11, Alt+Enter, f", "fullscreen on and off (in the window)"},
    {PersonAction::zoom, 'z', true, "z", "the picture's own area or the whole screen mode (in the window)"},
};

// What the character typed does while a picture plays; none when it is the
// program's.
inline PersonAction person_action(char typed, KeysFrom from) {
    if (typed == 0) return PersonAction::none;
    const char lower = char(std::tolower(static_cast<unsigned char>(typed)));
    for (const PersonKey& key : person_keys)
        if (key.letter && key.letter == lower && (from == KeysFrom::window || !key.window_only)) return key.action;
    return PersonAction::none;
}

// The character of an action (what its key's text input brings), 0 for none.
inline char person_key_letter(PersonAction action) {
    for (const PersonKey& key : person_keys)
        if (key.action == action && action != PersonAction::none) return key.letter;
    return 0;
}

// --help's list: "Keys:" and a line a key.
inline std::string person_keys_help() {
    std::string text = "Keys:\n";
    for (const PersonKey& key : person_keys) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-19s%s\n", key.keys, key.what);
        text += line;
    }
    return text;
}

} // namespace pc
