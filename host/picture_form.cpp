/*
 * Settles how pictures reach the terminal in two steps, passing a PictureForm by value. The
 * environment gives the first form: libchafa's detection, with CINERUN_TERMINAL laid over it. The
 * terminal's own answers can then raise that form through form_from_answers.
 */
#include "host/picture_form.h"

#include <cstdlib>
#include <cstring>

#include "host/picture_libraries.h"
#include "pc/attach.h"

namespace host {

namespace {

bool named(const char* value, const char* name) { return value && std::strcmp(value, name) == 0; }

// The form a terminal's sequences allow, best first: an image protocol, then
// symbols with as many colours as it takes.
PictureForm best_form(const ChafaLibrary& lib, ChafaTermInfo* info) {
    PictureForm form;
    if (lib.chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) form.kind = PictureKind::kitty;
    else if (lib.chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) form.kind = PictureKind::iterm2;
    else if (lib.chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) form.kind = PictureKind::sixels;
    // Colours are found apart from the kind, so a form for an image protocol carries them too;
    // they matter again if the kind is later set to symbols.
    if (lib.chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) form.colours = SymbolColours::truecolor;
    else if (lib.chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) form.colours = SymbolColours::indexed_256;
    else form.colours = SymbolColours::indexed_16;
    return form;
}

} // namespace

bool kind_chosen_by_hand() {
    const char* chosen = std::getenv("CINERUN_TERMINAL");
    // An empty value counts as unset, the same test picture_form_from_environment makes.
    return chosen && *chosen;
}

PictureForm picture_form_from_environment() {
    PictureForm form;
    std::string why;
    // Without the library the form keeps its defaults, symbols in truecolor, and CINERUN_TERMINAL
    // is still read below.
    if (const ChafaLibrary* lib = load_chafa(why)) {
        ChafaTermInfo* info = detected_term_info(*lib);
        form = best_form(*lib, info);
        lib->chafa_term_info_unref(info);
    }
    const char* chosen = std::getenv("CINERUN_TERMINAL");
    if (!chosen || !*chosen) return form;
    // A plain name replaces the kind alone: "symbols" where 256 colours were detected gives
    // symbols-256. The names with a colour replace the whole form.
    if (named(chosen, "kitty")) form.kind = PictureKind::kitty;
    else if (named(chosen, "iterm2")) form.kind = PictureKind::iterm2;
    else if (named(chosen, "sixels")) form.kind = PictureKind::sixels;
    else if (named(chosen, "symbols")) form.kind = PictureKind::symbols;
    else if (named(chosen, "symbols-truecolor")) form = {PictureKind::symbols, SymbolColours::truecolor};
    else if (named(chosen, "symbols-256")) form = {PictureKind::symbols, SymbolColours::indexed_256};
    else if (named(chosen, "symbols-16")) form = {PictureKind::symbols, SymbolColours::indexed_16};
    else
        pc::note_stderr("CINERUN_TERMINAL names no kind of terminal picture (kitty, iterm2, sixels, symbols, "
                        "symbols-truecolor, symbols-256, symbols-16); the terminal's own is used.\n");
    return form;
}

std::string form_name(const PictureForm& form) {
    switch (form.kind) {
    case PictureKind::kitty: return "kitty";
    case PictureKind::iterm2: return "iterm2";
    case PictureKind::sixels: return "sixels";
    // Symbols leave this switch to be named by their colours below.
    case PictureKind::symbols: break;
    }
    switch (form.colours) {
    case SymbolColours::truecolor: return "symbols-truecolor";
    case SymbolColours::indexed_256: return "symbols-256";
    case SymbolColours::indexed_16: return "symbols-16";
    }
    return "symbols";
}

PictureForm form_from_answers(PictureForm form, const TerminalAnswers& answers) {
    // A terminal that answers to both gets kitty. With neither answer the environment's kind
    // stands, so iterm2 survives here.
    if (answers.kitty) form.kind = PictureKind::kitty;
    else if (answers.sixels) form.kind = PictureKind::sixels;
    // Answers only raise the colours: a missing truecolor answer leaves what the environment
    // found.
    if (answers.truecolor) form.colours = SymbolColours::truecolor;
    return form;
}

} // namespace host
