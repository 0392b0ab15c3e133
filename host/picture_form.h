// The kinds of terminal picture and the choice among them: the one the
// environment asks for, bettered by what the terminal answers, and for
// kitty images how the pixels go.  The choice is made here alone; the
// questions are host/terminal_query's, the drawing host/picture_writer's.
#pragma once

#include <string>

#include "host/kitty_medium.h"

namespace host {

// How the picture is written to the terminal.
enum class PictureKind { kitty, iterm2, sixels, symbols };
// The colours of block symbols.
enum class SymbolColours { truecolor, indexed_256, indexed_16 };

struct PictureForm {
    PictureKind kind = PictureKind::symbols;
    SymbolColours colours = SymbolColours::truecolor;
    // kitty images: how the pixels go (the pty unless the terminal said it
    // reads another)
    KittyMedium medium = KittyMedium::pty;
};

// What the terminal says of itself when asked (host/terminal_query).
struct TerminalAnswers {
    bool asked = false;    // the questions were written
    bool answered = false; // the device attributes came back: nothing more will
    bool sixels = false;
    bool kitty = false;
    bool kitty_medium = false; // it answered OK to the query by the medium
    bool truecolor = false;
    int cell_width = 0, cell_height = 0;
};

// The form the terminal described by the environment takes: the kind named
// by CINERUN_TERMINAL (kitty, iterm2, sixels, symbols, or symbols-truecolor,
// symbols-256, symbols-16), else what the terminal database finds from TERM,
// COLORTERM, TERM_PROGRAM and the like; colour symbols when nothing is known.
PictureForm picture_form_from_environment();
// CINERUN_TERMINAL names a kind: the terminal is not asked for one.
bool kind_chosen_by_hand();
// "kitty", "sixels", "symbols-256", ...
std::string form_name(const PictureForm& form);

// The form the environment gave, bettered by what the terminal answered:
// kitty's images before sixels before symbols, 24-bit colours where it
// kept one.
PictureForm form_from_answers(PictureForm environment, const TerminalAnswers& answers);

} // namespace host
