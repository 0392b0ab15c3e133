#include "host/picture_form.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/picture_libraries.h"
#include "pc/attach.h"

namespace host {

// ---- the terminal's kind ---------------------------------------------------------

namespace {

bool named(const char* value, const char* name) { return value && std::strcmp(value, name) == 0; }

// The form a terminal's sequences allow, best first: an image protocol, then
// symbols with as many colours as it takes.
PictureForm best_form(const ChafaLibrary& lib, ChafaTermInfo* info) {
    PictureForm form;
    if (lib.chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) form.kind = PictureKind::kitty;
    else if (lib.chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) form.kind = PictureKind::iterm2;
    else if (lib.chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) form.kind = PictureKind::sixels;
    if (lib.chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) form.colours = SymbolColours::truecolor;
    else if (lib.chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) form.colours = SymbolColours::indexed_256;
    else form.colours = SymbolColours::indexed_16;
    return form;
}

// What the terminal database finds for this environment; the fallback's
// sequences fill what it lacks, so that a form chosen by hand can be written
// on a terminal the database does not know to have it.
ChafaTermInfo* detected_term_info(const ChafaLibrary& lib) {
    gchar** envp = lib.g_get_environ();
    ChafaTermInfo* info = lib.chafa_term_db_detect(lib.chafa_term_db_get_default(), envp);
    lib.g_strfreev(envp);
    return info;
}

} // namespace

PictureForm picture_form_from_environment() {
    PictureForm form;
    std::string why;
    if (const ChafaLibrary* lib = load_chafa(why)) {
        ChafaTermInfo* info = detected_term_info(*lib);
        form = best_form(*lib, info);
        lib->chafa_term_info_unref(info);
    }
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
    // exact where the cells are measured, in as many cells as that takes;
    // whole cells where they are not
    const double exact_w = shown_w * scale, exact_h = shown_h * scale;
    if (measured) {
        place.pixel_width = std::clamp(int(std::lround(exact_w)), 1, columns * place.cell_width);
        place.pixel_height = std::clamp(int(std::lround(exact_h)), 1, rows * place.cell_height);
        place.columns = (place.pixel_width + place.cell_width - 1) / place.cell_width;
        place.rows = (place.pixel_height + place.cell_height - 1) / place.cell_height;
    } else {
        place.columns = std::clamp(int(std::lround(exact_w / place.cell_width)), 1, columns);
        place.rows = std::clamp(int(std::lround(exact_h / place.cell_height)), 1, rows);
        place.pixel_width = place.columns * place.cell_width;
        place.pixel_height = place.rows * place.cell_height;
    }
    // the picture's middle in the cell nearest the terminal's middle
    const double spare_w = double(columns) * place.cell_width - exact_w;
    const double spare_h = double(rows) * place.cell_height - exact_h;
    place.left = std::clamp(int(std::lround(spare_w / 2 / place.cell_width)), 0, columns - place.columns);
    place.top = std::clamp(int(std::lround(spare_h / 2 / place.cell_height)), 0, rows - place.rows);
    place.fits = true;
    return place;
}

// ---- one picture as the terminal's bytes ------------------------------------------------

namespace {

void append_move(std::string& out, int row, int column) {
    char move[32];
    int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, column + 1);
    out.append(move, size_t(std::max(0, n)));
}

void append_base64(std::string& out, const uint8_t* data, size_t n) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t start = out.size();
    out.resize(start + (n + 2) / 3 * 4);
    char* o = out.data() + start;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        *o++ = digits[v >> 18], *o++ = digits[(v >> 12) & 63], *o++ = digits[(v >> 6) & 63], *o++ = digits[v & 63];
    }
    if (i < n) {
        const uint32_t v = uint32_t(data[i]) << 16 | (i + 1 < n ? uint32_t(data[i + 1]) << 8 : 0);
        *o++ = digits[v >> 18], *o++ = digits[(v >> 12) & 63];
        *o++ = i + 1 < n ? digits[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
}

// The DAC as 8-bit colours, 3 bytes each.
void dac_colours(const uint8_t (*dac)[3], uint8_t colours[256][3]) {
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) colours[i][k] = pc::dac_to_8bit(dac[i][k]);
}

// The one image a kitty terminal holds for us, and its one placement.
constexpr int kitty_image_id = 1;
constexpr size_t kitty_chunk = 4096; // base64 bytes a command, as the protocol asks

// One transmission in chunks: `keys` go with the first.
void append_kitty(std::string& out, const std::string& keys, const uint8_t* data, size_t n) {
    std::string b64;
    append_base64(b64, data, n);
    for (size_t at = 0; at < b64.size() || at == 0; at += kitty_chunk) {
        const bool last = at + kitty_chunk >= b64.size();
        out += "\x1b_G";
        if (at == 0) out += keys + ",";
        out += last ? "m=0;" : "m=1;";
        out.append(b64, at, std::min(kitty_chunk, b64.size() - std::min(at, b64.size())));
        out += "\x1b\\";
        if (last) break;
    }
}

} // namespace

struct PictureWriter::Chafa {
    const ChafaLibrary* lib = nullptr;
    ChafaTermInfo* info = nullptr;
    ChafaCanvasConfig* config = nullptr;
    // symbols: one canvas a cell row, so that an unchanged row is not matched
    // again; iTerm2: one canvas for the picture
    std::vector<ChafaCanvas*> canvases;
    int columns = 0, rows = 0, cell_width = 0, cell_height = 0;
    std::vector<uint8_t> rgba;

    void drop_canvases() {
        for (ChafaCanvas* c : canvases) lib->chafa_canvas_unref(c);
        canvases.clear();
        if (config) lib->chafa_canvas_config_unref(config);
        config = nullptr;
    }
    ~Chafa() {
        if (!lib) return;
        drop_canvases();
        if (info) lib->chafa_term_info_unref(info);
    }
};

struct PictureWriter::Sixel {
    const SixelLibrary* lib = nullptr;
    sixel_output_t* output = nullptr;
    std::string* target = nullptr;
    uint8_t palette[256 * 3] = {};

    static int write(char* data, int size, void* self) {
        static_cast<Sixel*>(self)->target->append(data, size_t(size));
        return size;
    }
    ~Sixel() {
        if (output) lib->sixel_output_unref(output);
    }
};

PictureWriter::PictureWriter(const PictureForm& form) : form_(form) {
    std::string why;
    if (form_.kind == PictureKind::kitty) return; // ours alone
    if (form_.kind == PictureKind::sixels) {
        sixel_ = std::make_unique<Sixel>();
        sixel_->lib = load_sixel(why);
        if (!sixel_->lib) {
            why_not_ = why;
            return;
        }
        const SixelLibrary& s = *sixel_->lib;
        if (s.sixel_output_new(&sixel_->output, &Sixel::write, sixel_.get(), nullptr) != SIXEL_OK) {
            why_not_ = "libsixel cannot make its encoder";
            return;
        }
        s.sixel_output_set_palette_type(sixel_->output, SIXEL_PALETTETYPE_RGB);
        s.sixel_output_set_encode_policy(sixel_->output, SIXEL_ENCODEPOLICY_FAST);
        return;
    }
    chafa_ = std::make_unique<Chafa>();
    chafa_->lib = load_chafa(why);
    if (!chafa_->lib) {
        why_not_ = why;
        return;
    }
    const ChafaLibrary& lib = *chafa_->lib;
    // Left to itself the library splits every picture among all the cores,
    // starting and ending most of those threads each time: for pictures of
    // this size that costs more processor time than it saves in waiting.
    lib.chafa_set_n_threads(1);
    chafa_->info = detected_term_info(lib);
    ChafaTermInfo* fallback = lib.chafa_term_db_get_fallback_info(lib.chafa_term_db_get_default());
    lib.chafa_term_info_supplement(chafa_->info, fallback);
    lib.chafa_term_info_unref(fallback);
}

PictureWriter::~PictureWriter() = default;

void PictureWriter::draw(const IndexedPicture& picture, const PicturePlace& place, std::string& out) {
    if (!usable() || !place.fits || picture.width <= 0 || picture.height <= 0) return;
    switch (form_.kind) {
    case PictureKind::kitty: draw_kitty(picture, place, out); break;
    case PictureKind::sixels: draw_sixels(picture, place, out); break;
    case PictureKind::iterm2:
    case PictureKind::symbols: draw_chafa(picture, place, out); break;
    }
    const size_t bytes = size_t(picture.width) * size_t(picture.height);
    drawn_.assign(picture.pixels, picture.pixels + bytes);
    std::memcpy(drawn_dac_, picture.dac, sizeof drawn_dac_);
    drawn_place_ = place;
    drawn_width_ = picture.width;
    drawn_height_ = picture.height;
    drawn_valid_ = true;
}

namespace {

// The rows [first, last) of a picture that differ from the one before; empty
// when none does.
struct RowSpan {
    int first = 0, last = 0;
    bool empty() const { return first >= last; }
};

RowSpan changed_rows(const uint8_t* now, const uint8_t* before, int width, int height) {
    RowSpan span{height, 0};
    const size_t w = size_t(width);
    for (int y = 0; y < height; ++y)
        if (std::memcmp(now + y * w, before + y * w, w) != 0) {
            span.first = y;
            break;
        }
    for (int y = height - 1; y >= span.first; --y)
        if (std::memcmp(now + y * w, before + y * w, w) != 0) {
            span.last = y + 1;
            break;
        }
    return span;
}

} // namespace

void PictureWriter::draw_kitty(const IndexedPicture& picture, const PicturePlace& place, std::string& out) {
    const int w = picture.width, h = picture.height;
    const bool same_frame = drawn_valid_ && drawn_place_ == place && drawn_width_ == w && drawn_height_ == h;
    const bool same_dac = same_frame && std::memcmp(drawn_dac_, picture.dac, sizeof drawn_dac_) == 0;
    int x0 = 0, y0 = 0, x1 = w, y1 = h;
    if (same_dac) {
        const RowSpan rows = changed_rows(picture.pixels, drawn_.data(), w, h);
        if (rows.empty()) return;
        y0 = rows.first, y1 = rows.last;
        x0 = w, x1 = 0;
        for (int y = y0; y < y1; ++y) {
            const uint8_t* a = picture.pixels + size_t(y) * w;
            const uint8_t* b = drawn_.data() + size_t(y) * w;
            int l = 0, r = w;
            while (l < x0 && a[l] == b[l]) ++l;
            while (r > std::max(l, x1) && a[r - 1] == b[r - 1]) --r;
            x0 = std::min(x0, l), x1 = std::max(x1, r);
        }
    }
    uint8_t colours[256][3];
    dac_colours(picture.dac, colours);
    const int rw = x1 - x0, rh = y1 - y0;
    rgb_.resize(size_t(rw) * rh * 3);
    uint8_t* o = rgb_.data();
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = picture.pixels + size_t(y) * w;
        for (int x = x0; x < x1; ++x, o += 3) std::memcpy(o, colours[row[x]], 3);
    }
    char keys[160];
    if (same_dac) {
        // the changed rectangle written into the image the placement shows
        std::snprintf(keys, sizeof keys, "a=f,i=%d,r=1,q=2,f=24,x=%d,y=%d,s=%d,v=%d", kitty_image_id, x0, y0, rw, rh);
        append_kitty(out, keys, rgb_.data(), rgb_.size());
        return;
    }
    // the whole image under the same id and placement: the terminal replaces
    // the one it holds instead of stacking another on it
    append_move(out, place.top, place.left);
    std::snprintf(keys, sizeof keys, "a=T,i=%d,p=1,q=2,C=1,f=24,s=%d,v=%d,c=%d,r=%d", kitty_image_id, w, h,
                  place.columns, place.rows);
    append_kitty(out, keys, rgb_.data(), rgb_.size());
}

void PictureWriter::draw_sixels(const IndexedPicture& picture, const PicturePlace& place, std::string& out) {
    // the indices scaled to the terminal's pixels, nearest neighbour: the
    // colours stay the DAC's, exactly
    const int pw = place.pixel_width, ph = place.pixel_height;
    scaled_.resize(size_t(pw) * ph);
    std::vector<int> columns(static_cast<size_t>(pw));
    for (int x = 0; x < pw; ++x) columns[size_t(x)] = int(int64_t(x) * picture.width / pw);
    for (int y = 0; y < ph; ++y) {
        const uint8_t* src = picture.pixels + size_t(int64_t(y) * picture.height / ph) * picture.width;
        uint8_t* dst = scaled_.data() + size_t(y) * pw;
        for (int x = 0; x < pw; ++x) dst[x] = src[columns[size_t(x)]];
    }
    const bool same_frame = drawn_valid_ && drawn_place_ == place && drawn_scaled_.size() == scaled_.size();
    const bool same_dac = same_frame && std::memcmp(drawn_dac_, picture.dac, sizeof drawn_dac_) == 0;
    int first_row = 0, last_row = place.rows; // cell rows
    if (same_dac) {
        const RowSpan rows = changed_rows(scaled_.data(), drawn_scaled_.data(), pw, ph);
        if (rows.empty()) return;
        first_row = rows.first / place.cell_height;
        last_row = (rows.last + place.cell_height - 1) / place.cell_height;
    }
    // from the top of a cell row, since that is where the cursor can put it;
    // whole sixel bands of the picture itself, so that no band paints below
    const int y0 = first_row * place.cell_height;
    int y1 = std::min(ph, last_row * place.cell_height);
    y1 = std::min(ph, y0 + (y1 - y0 + 5) / 6 * 6);
    // the colours these rows use, and no others: a palette of their own,
    // the DAC's colours exactly
    uint8_t colours[256][3];
    dac_colours(picture.dac, colours);
    int slot[256];
    std::fill(std::begin(slot), std::end(slot), -1);
    int used = 0;
    const size_t first = size_t(y0) * pw, end = size_t(y1) * pw;
    rgb_.resize(end - first);
    for (size_t i = first; i < end; ++i) {
        int& k = slot[scaled_[i]];
        if (k < 0) {
            k = used++;
            std::memcpy(sixel_->palette + k * 3, colours[scaled_[i]], 3);
        }
        rgb_[i - first] = uint8_t(k);
    }
    const SixelLibrary& lib = *sixel_->lib;
    sixel_dither_t* dither = nullptr;
    if (lib.sixel_dither_new(&dither, std::max(used, 2), nullptr) != SIXEL_OK) return;
    lib.sixel_dither_set_palette(dither, sixel_->palette);
    lib.sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
    append_move(out, place.top + first_row, place.left);
    sixel_->target = &out;
    lib.sixel_encode(rgb_.data(), pw, y1 - y0, 8, dither, sixel_->output);
    sixel_->target = nullptr;
    lib.sixel_dither_unref(dither);
    std::swap(scaled_, drawn_scaled_);
}

void PictureWriter::draw_chafa(const IndexedPicture& picture, const PicturePlace& place, std::string& out) {
    Chafa& c = *chafa_;
    const ChafaLibrary& lib = *c.lib;
    const bool symbols = form_.kind == PictureKind::symbols;
    // iTerm2 images are scaled by the terminal into the cells they are given:
    // sent near the screen's own size, not the cells' pixels, they take a
    // fraction of the bytes.
    int cell_width = place.cell_width, cell_height = place.cell_height;
    if (!symbols) {
        cell_width = std::max(1, (picture.width + place.columns - 1) / place.columns);
        cell_height = std::max(1, (picture.height + place.rows - 1) / place.rows);
    }
    const bool same_canvas = !c.canvases.empty() && c.columns == place.columns && c.rows == place.rows &&
                             c.cell_width == cell_width && c.cell_height == cell_height;
    if (!same_canvas) {
        c.drop_canvases();
        c.config = lib.chafa_canvas_config_new();
        lib.chafa_canvas_config_set_geometry(c.config, place.columns, symbols ? 1 : place.rows);
        lib.chafa_canvas_config_set_cell_geometry(c.config, cell_width, cell_height);
        lib.chafa_canvas_config_set_pixel_mode(c.config, symbols ? CHAFA_PIXEL_MODE_SYMBOLS : CHAFA_PIXEL_MODE_ITERM2);
        ChafaCanvasMode mode = CHAFA_CANVAS_MODE_TRUECOLOR;
        if (symbols && form_.colours == SymbolColours::indexed_256)
            mode = CHAFA_CANVAS_MODE_INDEXED_240; // the 16 above are the terminal's own, whatever its palette
        else if (symbols && form_.colours == SymbolColours::indexed_16)
            mode = CHAFA_CANVAS_MODE_INDEXED_16;
        lib.chafa_canvas_config_set_canvas_mode(c.config, mode);
        if (symbols) {
            // the blocks and their halves and quarters: most of the picture
            // for a fraction of the matching that every symbol would take
            ChafaSymbolMap* map = lib.chafa_symbol_map_new();
            lib.chafa_symbol_map_add_by_tags(map, ChafaSymbolTags(CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_SPACE));
            lib.chafa_canvas_config_set_symbol_map(c.config, map);
            lib.chafa_symbol_map_unref(map);
            lib.chafa_canvas_config_set_work_factor(c.config, 0.0f);
        }
        for (int i = 0; i < (symbols ? place.rows : 1); ++i) c.canvases.push_back(lib.chafa_canvas_new(c.config));
        c.columns = place.columns;
        c.rows = place.rows;
        c.cell_width = cell_width;
        c.cell_height = cell_height;
    }
    const int w = picture.width, h = picture.height;
    const bool same = same_canvas && drawn_valid_ && drawn_place_ == place && drawn_width_ == w &&
                      drawn_height_ == h && std::memcmp(drawn_dac_, picture.dac, sizeof drawn_dac_) == 0;
    uint8_t colours[256][3];
    dac_colours(picture.dac, colours);
    const int bands = int(c.canvases.size());
    bool wrote = false;
    for (int band = 0; band < bands; ++band) {
        // the picture's rows that make this cell row
        const int y0 = std::min(h - 1, band * h / bands);
        const int y1 = std::max(y0 + 1, (band + 1) * h / bands);
        if (same && changed_rows(picture.pixels + size_t(y0) * w, drawn_.data() + size_t(y0) * w, w, y1 - y0).empty())
            continue;
        c.rgba.resize(size_t(w) * (y1 - y0) * 4);
        uint8_t* o = c.rgba.data();
        for (const uint8_t* p = picture.pixels + size_t(y0) * w; p < picture.pixels + size_t(y1) * w; ++p, o += 4)
            o[0] = colours[*p][0], o[1] = colours[*p][1], o[2] = colours[*p][2], o[3] = 0xFF;
        lib.chafa_canvas_draw_all_pixels(c.canvases[size_t(band)], CHAFA_PIXEL_RGBA8_UNASSOCIATED, c.rgba.data(), w,
                                         y1 - y0, w * 4);
        GString* printed = lib.chafa_canvas_print(c.canvases[size_t(band)], c.info);
        if (symbols) {
            std::string_view text(printed->str, printed->len);
            if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
            append_move(out, place.top + band, place.left);
            out += text;
        } else {
            append_move(out, place.top, place.left);
            out.append(printed->str, printed->len);
        }
        lib.g_string_free(printed, TRUE);
        wrote = true;
    }
    if (symbols && wrote) out += "\x1b[0m";
}

} // namespace host
