#include "host/picture_form.h"

#include <chafa.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "pc/attach.h"

namespace host {

// ---- the terminal's kind ---------------------------------------------------------

namespace {

bool named(const char* value, const char* name) { return value && std::strcmp(value, name) == 0; }

// The form a terminal's sequences allow, best first: an image protocol, then
// symbols with as many colours as it takes.
PictureForm best_form(ChafaTermInfo* info) {
    PictureForm form;
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) form.kind = PictureKind::kitty;
    else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) form.kind = PictureKind::iterm2;
    else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) form.kind = PictureKind::sixels;
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) form.colours = SymbolColours::truecolor;
    else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) form.colours = SymbolColours::indexed_256;
    else form.colours = SymbolColours::indexed_16;
    return form;
}

// What the terminal database finds for this environment; the fallback's
// sequences fill what it lacks, so that a form chosen by hand can be written
// on a terminal the database does not know to have it.
ChafaTermInfo* detected_term_info() {
    gchar** envp = g_get_environ();
    ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), envp);
    g_strfreev(envp);
    return info;
}

} // namespace

PictureForm picture_form_from_environment() {
    ChafaTermInfo* info = detected_term_info();
    PictureForm form = best_form(info);
    chafa_term_info_unref(info);
    const char* chosen = std::getenv("CINERUN_TERMINAL");
    if (!chosen || !*chosen) return form;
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
    case PictureKind::symbols: break;
    }
    switch (form.colours) {
    case SymbolColours::truecolor: return "symbols-truecolor";
    case SymbolColours::indexed_256: return "symbols-256";
    case SymbolColours::indexed_16: return "symbols-16";
    }
    return "symbols";
}

// ---- where the picture goes ---------------------------------------------------------

TerminalSize terminal_size(int fd) {
    TerminalSize size;
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return size;
    size.columns = ws.ws_col;
    size.rows = ws.ws_row;
    if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
        size.cell_width = ws.ws_xpixel / ws.ws_col;
        size.cell_height = ws.ws_ypixel / ws.ws_row;
    }
    return size;
}

PicturePlace place_picture(const TerminalSize& terminal, int width, int height, bool reserve_last_row) {
    PicturePlace place;
    // a terminal that does not give its pixels: a cell about twice as tall as wide
    const bool measured = terminal.cell_width > 0 && terminal.cell_height > 0;
    place.cell_width = measured ? terminal.cell_width : 10;
    place.cell_height = measured ? terminal.cell_height : 20;
    const int columns = terminal.columns;
    const int rows = terminal.rows - (reserve_last_row ? 1 : 0);
    if (terminal.columns < smallest_columns || terminal.rows < smallest_rows || width <= 0 || height <= 0)
        return place;
    // as its window shows it: 320 x 200 on a 4:3 monitor, the VESA modes square
    const double shown_w = width;
    const double shown_h = (width == 320 && height == 200) ? 240 : height;
    const double scale =
        std::min(double(columns) * place.cell_width / shown_w, double(rows) * place.cell_height / shown_h);
    place.columns = std::clamp(int(std::lround(shown_w * scale / place.cell_width)), 1, columns);
    place.rows = std::clamp(int(std::lround(shown_h * scale / place.cell_height)), 1, rows);
    place.left = (columns - place.columns) / 2;
    place.top = (rows - place.rows) / 2;
    place.fits = true;
    return place;
}

// ---- one picture as the terminal's bytes ------------------------------------------------

struct PictureWriter::Chafa {
    ChafaTermInfo* info = nullptr;
    ChafaCanvasConfig* config = nullptr;
    ChafaCanvas* canvas = nullptr;
    int columns = 0, rows = 0, cell_width = 0, cell_height = 0;

    ~Chafa() {
        if (canvas) chafa_canvas_unref(canvas);
        if (config) chafa_canvas_config_unref(config);
        if (info) chafa_term_info_unref(info);
    }
};

PictureWriter::PictureWriter(const PictureForm& form) : form_(form), chafa_(std::make_unique<Chafa>()) {
    // Left to itself the library splits every picture among all the cores,
    // starting and ending most of those threads each time: for pictures of
    // this size that costs more processor time than it saves in waiting.
    chafa_set_n_threads(std::min(2, std::max(1, chafa_get_n_actual_threads())));
    chafa_->info = detected_term_info();
    ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
    chafa_term_info_supplement(chafa_->info, fallback);
    chafa_term_info_unref(fallback);
}

PictureWriter::~PictureWriter() = default;

void PictureWriter::draw(const uint8_t* rgba, int width, int height, const PicturePlace& place, std::string& out) {
    Chafa& c = *chafa_;
    // Kitty and iTerm2 images are scaled by the terminal into the cells they
    // are given: sent near the screen's own size, not the cells' pixels,
    // they take a fraction of the bytes.  Sixels are drawn pixel for pixel.
    int cell_width = place.cell_width, cell_height = place.cell_height;
    if (form_.kind == PictureKind::kitty || form_.kind == PictureKind::iterm2) {
        cell_width = std::max(1, (width + place.columns - 1) / place.columns);
        cell_height = std::max(1, (height + place.rows - 1) / place.rows);
    }
    if (!c.canvas || c.columns != place.columns || c.rows != place.rows || c.cell_width != cell_width ||
        c.cell_height != cell_height) {
        if (c.canvas) chafa_canvas_unref(c.canvas);
        if (c.config) chafa_canvas_config_unref(c.config);
        c.config = chafa_canvas_config_new();
        chafa_canvas_config_set_geometry(c.config, place.columns, place.rows);
        chafa_canvas_config_set_cell_geometry(c.config, cell_width, cell_height);
        switch (form_.kind) {
        case PictureKind::kitty: chafa_canvas_config_set_pixel_mode(c.config, CHAFA_PIXEL_MODE_KITTY); break;
        case PictureKind::iterm2: chafa_canvas_config_set_pixel_mode(c.config, CHAFA_PIXEL_MODE_ITERM2); break;
        case PictureKind::sixels: chafa_canvas_config_set_pixel_mode(c.config, CHAFA_PIXEL_MODE_SIXELS); break;
        case PictureKind::symbols: chafa_canvas_config_set_pixel_mode(c.config, CHAFA_PIXEL_MODE_SYMBOLS); break;
        }
        ChafaCanvasMode mode = CHAFA_CANVAS_MODE_TRUECOLOR;
        if (form_.kind == PictureKind::symbols && form_.colours == SymbolColours::indexed_256)
            mode = CHAFA_CANVAS_MODE_INDEXED_240; // the 16 above are the terminal's own, whatever its palette
        else if (form_.kind == PictureKind::symbols && form_.colours == SymbolColours::indexed_16)
            mode = CHAFA_CANVAS_MODE_INDEXED_16;
        chafa_canvas_config_set_canvas_mode(c.config, mode);
        c.canvas = chafa_canvas_new(c.config);
        c.columns = place.columns;
        c.rows = place.rows;
        c.cell_width = cell_width;
        c.cell_height = cell_height;
    }
    chafa_canvas_draw_all_pixels(c.canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba, width, height, width * 4);
    GString* printed = chafa_canvas_print(c.canvas, c.info);
    char move[32];
    if (image_kind()) {
        std::snprintf(move, sizeof move, "\x1b[%d;%dH", place.top + 1, place.left + 1);
        out += move;
        out.append(printed->str, printed->len);
    } else {
        // symbols come as rows, each to be started at the picture's left edge
        std::string_view text(printed->str, printed->len);
        int row = 0;
        while (!text.empty()) {
            size_t end = text.find('\n');
            std::snprintf(move, sizeof move, "\x1b[%d;%dH", place.top + row + 1, place.left + 1);
            out += move;
            out += text.substr(0, end);
            if (end == std::string_view::npos) break;
            text.remove_prefix(end + 1);
            ++row;
        }
        out += "\x1b[0m";
    }
    g_string_free(printed, TRUE);
}

} // namespace host
