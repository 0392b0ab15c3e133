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

// The DAC as 8-bit colours, 3 bytes each.
void dac_colours(const uint8_t (*dac)[3], uint8_t colours[256][3]) {
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) colours[i][k] = pc::dac_to_8bit(dac[i][k]);
}

// The one image a kitty terminal holds for us, and its one placement.
constexpr int kitty_image_id = 1;
constexpr size_t kitty_chunk = 4096; // base64 bytes a command, as the protocol asks
// images handed out of the pty and not yet taken, at most (one being written
// and one the terminal may still be reading)
constexpr size_t kitty_images_waiting = 3;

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
    // one canvas for the picture, kept while its place is the same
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

PictureWriter::PictureWriter(const PictureForm& form)
    : form_(form), kitty_objects_(form.kind == PictureKind::kitty ? form.medium : KittyMedium::pty) {
    std::string why;
    // kitty images, sixels and half blocks are ours alone
    if (form_.kind != PictureKind::iterm2) return;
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
    case PictureKind::symbols: draw_symbols(picture, place, out); break;
    case PictureKind::iterm2: draw_chafa(picture, place, out); break;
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
    // An image the terminal refused, or that we took back from a terminal
    // far behind, is an edit it never made: what it shows is sent whole.
    // Normally the writer waits until the terminal took the last one, so
    // at most one waits here.
    if (kitty_objects_.sort_out(kitty_images_waiting)) drawn_valid_ = false;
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
    // a pixel's colour stored as four bytes, the fourth overwritten by the
    // next pixel (and a byte to spare after the last): one store a pixel
    // instead of two
    uint8_t colours4[256][4] = {};
    for (int i = 0; i < 256; ++i) std::memcpy(colours4[i], colours[i], 3);
    const int rw = x1 - x0, rh = y1 - y0;
    rgb_bytes_ = size_t(rw) * rh * 3;
    rgb_.resize(rgb_bytes_ + 1);
    uint8_t* o = rgb_.data();
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = picture.pixels + size_t(y) * w;
        for (int x = x0; x < x1; ++x, o += 3) std::memcpy(o, colours4[row[x]], 4);
    }
    char keys[160];
    if (same_dac) {
        // the changed rectangle written into the image the placement shows
        std::snprintf(keys, sizeof keys, "a=f,i=%d,r=1,q=2,f=24,x=%d,y=%d,s=%d,v=%d", kitty_image_id, x0, y0, rw, rh);
        append_kitty_image(out, keys);
        return;
    }
    // the whole image under the same id and placement: the terminal replaces
    // the one it holds instead of stacking another on it
    append_move(out, place.top, place.left);
    std::snprintf(keys, sizeof keys, "a=T,i=%d,p=1,q=2,C=1,f=24,s=%d,v=%d,c=%d,r=%d", kitty_image_id, w, h,
                  place.columns, place.rows);
    append_kitty_image(out, keys);
}

// The image of rgb_ (its first rgb_bytes_) out of the pty where the terminal reads objects of ours,
// else (or when none can be made) in the pty.
void PictureWriter::append_kitty_image(std::string& out, const std::string& keys) {
    std::string medium_keys, name;
    if (kitty_objects_.put(rgb_.data(), rgb_bytes_, medium_keys, name)) {
        out += "\x1b_G";
        out += keys;
        out += medium_keys;
        out += ';';
        append_base64(out, reinterpret_cast<const uint8_t*>(name.data()), name.size());
        out += "\x1b\\";
        return;
    }
    append_kitty(out, keys, rgb_.data(), rgb_bytes_);
}

namespace {

// A number in decimal, as the escapes want it.
void append_number(std::string& out, unsigned n) {
    char digits[12];
    char* d = digits + sizeof digits;
    do *--d = char('0' + n % 10);
    while (n /= 10);
    out.append(d, size_t(digits + sizeof digits - d));
}

} // namespace

namespace {

// What the encoder writes most, made once: a colour's selection ("#12") and
// a repeat count ("!40"), each in a word of 8 bytes with its length, so that
// writing one is a single store of 8 bytes (the buffer has room for more).
struct SixelCodes {
    uint64_t colour[256];
    uint8_t colour_length[256];
    static constexpr int counts = 10000;
    uint64_t count[counts];
    uint8_t count_length[counts];
    SixelCodes() {
        for (int c = 0; c < 256; ++c) colour_length[c] = make(colour[c], '#', unsigned(c));
        for (int n = 0; n < counts; ++n) count_length[n] = make(count[n], '!', unsigned(n));
    }
    static uint8_t make(uint64_t& word, char lead, unsigned n) {
        char text[8] = {lead};
        const int length = 1 + std::snprintf(text + 1, sizeof text - 1, "%u", n);
        std::memcpy(&word, text, 8);
        return uint8_t(length);
    }
};
// made with the first sixels, not with every program that could draw them
const SixelCodes& sixel_codes() {
    static const SixelCodes codes;
    return codes;
}

// `count` sixels `c` where a run of them goes: repeated ('!') when that is
// shorter.
inline char* put_sixels(const SixelCodes& codes, char* o, char c, int count) {
    if (count <= 3) {
        // three stored, `count` of them kept
        o[0] = o[1] = o[2] = c;
        return o + count;
    }
    if (count < SixelCodes::counts) {
        std::memcpy(o, &codes.count[count], 8);
        o += codes.count_length[count];
    } else {
        o += std::snprintf(o, 16, "!%d", count);
    }
    *o++ = c;
    return o;
}

inline char* put_colour(const SixelCodes& codes, char* o, uint8_t colour) {
    std::memcpy(o, &codes.colour[colour], 8);
    return o + codes.colour_length[colour];
}

} // namespace

bool PictureWriter::sixel_row_changed(const IndexedPicture& picture, int source_row) const {
    const uint8_t* now = picture.pixels + size_t(source_row) * picture.width;
    const uint8_t* before = drawn_.data() + size_t(source_row) * picture.width;
    // every column shows where the picture is enlarged; where it is made
    // smaller, a change in a column between two shown ones is not seen
    if (sixel_spans_.size() == size_t(picture.width)) return std::memcmp(now, before, size_t(picture.width)) != 0;
    for (const SixelSpan& s : sixel_spans_)
        if (now[s.source] != before[s.source]) return true;
    return false;
}

void PictureWriter::draw_sixels(const IndexedPicture& picture, const PicturePlace& place, std::string& out) {
    // the picture at the terminal's pixels, nearest neighbour, so that the
    // colours stay the DAC's exactly: each of the picture's columns that
    // shows covers a stretch of the terminal's, each pixel row one
    // picture row; the scaled picture itself is never made
    const int w = picture.width, h = picture.height, pw = place.pixel_width, ph = place.pixel_height;
    sixel_spans_.clear();
    for (int x = 0; x < pw; ++x) {
        const int source = int(int64_t(x) * w / pw);
        if (!sixel_spans_.empty() && sixel_spans_.back().source == source) ++sixel_spans_.back().length;
        else sixel_spans_.push_back({source, x, 1});
    }
    const bool same_frame = drawn_valid_ && drawn_place_ == place && drawn_width_ == w && drawn_height_ == h;
    const bool same_dac = same_frame && std::memcmp(drawn_dac_, picture.dac, sizeof drawn_dac_) == 0;
    int first_row = 0, last_row = place.rows; // cell rows
    if (same_dac) {
        // the first and last pixel rows whose picture row changed
        auto changed = [&](int y, int& last_source, bool& last_changed) {
            const int source = int(int64_t(y) * h / ph);
            if (source != last_source) last_source = source, last_changed = sixel_row_changed(picture, source);
            return last_changed;
        };
        int first = -1, last = -1, source = -1;
        bool was = false;
        for (int y = 0; y < ph && first < 0; ++y)
            if (changed(y, source, was)) first = y;
        if (first < 0) return;
        source = -1;
        for (int y = ph - 1; y >= first && last < 0; --y)
            if (changed(y, source, was)) last = y + 1;
        first_row = first / place.cell_height;
        last_row = (last + place.cell_height - 1) / place.cell_height;
    }
    // from the top of a cell row, since that is where the cursor can put it
    const int y0 = first_row * place.cell_height;
    const int y1 = std::min(ph, last_row * place.cell_height);
    append_move(out, place.top + first_row, place.left);
    encode_sixels(picture, place, y0, y1, out);
}

// A run of `colour` with `bits` over [x, x + length) of the band, joined to
// the colour's last run where it goes on with the same bits, and to its last
// stretch where it goes on at all: a gap is left to the passes, which fill
// it with other colours' stretches where they fit.
[[gnu::always_inline]] inline void PictureWriter::add_sixel_run(uint8_t colour, int x, int length, uint8_t bits) {
    int& last = colour_last_run_[colour];
    if (last >= 0) {
        SixelRun& before = sixel_runs_[size_t(last)];
        SixelStretch& stretch = sixel_stretches_[size_t(colour_stretch_[colour])];
        if (before.bits == bits && before.x + before.length == x) {
            before.length += length;
            stretch.end = x + length;
            return;
        }
        const int run = sixel_run_count_++;
        sixel_runs_[size_t(run)] = {x, length, -1, bits};
        before.next = run;
        last = run;
        if (x == stretch.end) {
            stretch.end = x + length;
            ++stretch.runs;
            return;
        }
    } else {
        band_colours_.push_back(colour);
        last = sixel_run_count_++;
        sixel_runs_[size_t(last)] = {x, length, -1, bits};
    }
    colour_stretch_[colour] = sixel_stretch_count_;
    sixel_stretches_[size_t(sixel_stretch_count_++)] = {x, x + length, last, 1, colour};
}

// Our own encoder rather than libsixel's: its encoder is a general one (any
// pixel format, its own palettes, a search for the shortest bytes) and cost
// several times the drawing itself, where these pixels are already indices
// into a palette that is the DAC, in long runs from the scaling.
//
// A band of six pixel rows is read once, one picture column at a time (the
// band's rows are at most six picture rows), into runs of each colour with
// the same six bits.  Each colour's runs make stretches, split at the long
// gaps; the band is then written in passes from its left edge, each pass
// taking the next stretch of any colour that starts at or after where the
// last one ended, so that colours side by side share a pass.  A pixel has
// one colour, so the order of the stretches does not change the picture.
void PictureWriter::encode_sixels(const IndexedPicture& picture, const PicturePlace& place, int y0, int y1,
                                  std::string& out) {
    const int w = picture.width, h = picture.height, ph = place.pixel_height;
    const size_t spans = sixel_spans_.size();
    // a run or a stretch starts at a span at most once for each of its six rows
    sixel_runs_.resize(spans * 6);
    sixel_stretches_.resize(spans * 6);
    std::fill(std::begin(colour_last_run_), std::end(colour_last_run_), -1);
    const SixelCodes& codes = sixel_codes();
    // The colour registers by how often a colour is selected, about how
    // often it starts a run along the rows: the most selected get the
    // numbers of one digit and the next the numbers of two, fewer bytes
    // wherever a few colours make most of the runs (bench_terminal_picture's
    // made-up pictures: 8 % fewer).
    uint32_t starts[256] = {};
    for (int y = y0, last_source = -1; y < y1; ++y) {
        const int source = int(int64_t(y) * h / ph);
        if (source == last_source) continue;
        last_source = source;
        const uint8_t* row = picture.pixels + size_t(source) * w;
        uint8_t last = row[sixel_spans_[0].source];
        ++starts[last];
        for (size_t i = 1; i < spans; ++i)
            if (const uint8_t c = row[sixel_spans_[i].source]; c != last) ++starts[c], last = c;
    }
    uint8_t by_use[256];
    for (int c = 0; c < 256; ++c) by_use[c] = uint8_t(c);
    std::stable_sort(std::begin(by_use), std::end(by_use), [&](uint8_t a, uint8_t b) { return starts[a] > starts[b]; });
    uint8_t register_of[256];
    for (int r = 0; r < 256; ++r) register_of[by_use[r]] = uint8_t(r);
    size_t at = 0;
    int colour = -1; // the colour selected last
    for (int top = y0; top < y1; top += 6) {
        // the band's picture rows and the bits each sets
        const uint8_t* rows[6];
        uint8_t masks[6];
        int k = 0;
        for (int r = 0, last_source = -1; r < std::min(6, y1 - top); ++r) {
            const int source = int(int64_t(top + r) * h / ph);
            if (source != last_source) {
                rows[k] = picture.pixels + size_t(source) * w;
                masks[k++] = 0;
                last_source = source;
            }
            masks[k - 1] |= uint8_t(1u << r);
        }
        sixel_run_count_ = sixel_stretch_count_ = 0;
        band_colours_.clear();
        // the colours of the column before, one a byte, and each with its bits
        uint64_t before = 0;
        uint8_t pair_colours[6], pair_bits[6];
        int pairs = 0;
        for (size_t i = 0; i < spans; ++i) {
            const SixelSpan& s = sixel_spans_[i];
            uint8_t now[6];
            uint64_t key = 0;
            for (int j = 0; j < k; ++j) now[j] = rows[j][s.source], key |= uint64_t(now[j]) << (8 * j);
            if (i > 0 && key == before) {
                // the column repeats the one before: its runs go on
                for (int p = 0; p < pairs; ++p) {
                    sixel_runs_[size_t(colour_last_run_[pair_colours[p]])].length += s.length;
                    sixel_stretches_[size_t(colour_stretch_[pair_colours[p]])].end += s.length;
                }
                continue;
            }
            before = key;
            pairs = 0;
            for (int j = 0; j < k; ++j) {
                int p = 0;
                while (p < pairs && pair_colours[p] != now[j]) ++p;
                if (p == pairs) pair_colours[pairs] = now[j], pair_bits[pairs++] = 0;
                pair_bits[p] |= masks[j];
            }
            for (int p = 0; p < pairs; ++p) add_sixel_run(pair_colours[p], s.x, s.length, pair_bits[p]);
        }
        for (const uint8_t c : band_colours_) colour_last_run_[c] = -1;
        // at most: a band's '-', and for each stretch a pass's '$' and its
        // colour; for each run its blanks and sixels; and the 8 bytes a
        // store may reach beyond the last
        const size_t most = 16 + size_t(sixel_stretch_count_) * 8 + size_t(sixel_run_count_) * 2 * 16;
        if (sixel_body_.size() < at + most) sixel_body_.resize(std::max(at + most, sixel_body_.size() * 2));
        char* o = sixel_body_.data() + at;
        if (top > y0) *o++ = '-';
        // the passes: each takes the stretches that fit after the one before,
        // the others are kept, in order, for the next
        int left = sixel_stretch_count_;
        while (left > 0) {
            int x = 0, kept = 0;
            for (int i = 0; i < left; ++i) {
                const SixelStretch stretch = sixel_stretches_[size_t(i)];
                if (stretch.start < x) {
                    sixel_stretches_[size_t(kept++)] = stretch;
                    continue;
                }
                if (stretch.colour != colour) o = put_colour(codes, o, register_of[stretch.colour]), colour = stretch.colour;
                for (int run = stretch.first_run, n = 0; n < stretch.runs; ++n) {
                    const SixelRun& r = sixel_runs_[size_t(run)];
                    o = put_sixels(codes, o, '?', r.x - x);
                    o = put_sixels(codes, o, char('?' + r.bits), r.length);
                    x = r.x + r.length;
                    run = r.next;
                }
            }
            left = kept;
            if (left > 0) *o++ = '$';
        }
        at = size_t(o - sixel_body_.data());
    }
    // P2 = 1: a pixel no colour sets is left as it is, so that the rows
    // under the image's last band stay the terminal's
    out += "\x1bP0;1;0q\"1;1;";
    append_number(out, unsigned(place.pixel_width));
    out += ';';
    append_number(out, unsigned(y1 - y0));
    // the colours these rows use, the DAC's in percent, in their registers
    for (unsigned r = 0; r < 256 && starts[by_use[r]] > 0; ++r) {
        out += '#';
        append_number(out, r);
        out += ";2";
        for (int k = 0; k < 3; ++k) {
            out += ';';
            append_number(out, (unsigned(pc::dac_to_8bit(picture.dac[by_use[r]][k])) * 200 + 255) / 510);
        }
    }
    out.append(sixel_body_.data(), at);
    out += "\x1b\\";
}

namespace {

// The 16 colours as most terminals start with them.
constexpr uint8_t standard_16[16][3] = {{0, 0, 0},       {205, 0, 0},     {0, 205, 0},     {205, 205, 0},
                                        {0, 0, 238},     {205, 0, 205},   {0, 205, 205},   {229, 229, 229},
                                        {127, 127, 127}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                        {92, 92, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

int distance(int r, int g, int b, int r2, int g2, int b2) {
    return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

// The nearest of the 240 colours above the terminal's own 16: the 6 x 6 x 6
// cube and the 24 greys, whose values every terminal agrees on.
unsigned nearest_240(int r, int g, int b) {
    static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
    auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
    const int lr = level(r), lg = level(g), lb = level(b);
    const unsigned cube = unsigned(16 + 36 * lr + 6 * lg + lb);
    const int cube_distance = distance(r, g, b, levels[lr], levels[lg], levels[lb]);
    const int grey = std::clamp(((r + g + b) / 3 - 3) / 10, 0, 23);
    const int v = 8 + 10 * grey;
    return distance(r, g, b, v, v, v) < cube_distance ? unsigned(232 + grey) : cube;
}

unsigned nearest_16(int r, int g, int b) {
    unsigned best = 0;
    int best_distance = 1 << 30;
    for (unsigned i = 0; i < 16; ++i) {
        const int d = distance(r, g, b, standard_16[i][0], standard_16[i][1], standard_16[i][2]);
        if (d < best_distance) best = i, best_distance = d;
    }
    return best;
}

// The escape's parameters that make a colour the foreground or background.
void append_colour(std::string& out, SymbolColours colours, bool foreground, uint32_t colour) {
    switch (colours) {
    case SymbolColours::truecolor:
        out += foreground ? "38;2;" : "48;2;";
        append_number(out, colour >> 16);
        out += ';';
        append_number(out, (colour >> 8) & 0xFF);
        out += ';';
        append_number(out, colour & 0xFF);
        return;
    case SymbolColours::indexed_256:
        out += foreground ? "38;5;" : "48;5;";
        append_number(out, colour);
        return;
    case SymbolColours::indexed_16:
        append_number(out, (foreground ? 30 : 40) + (colour < 8 ? colour : 60 + colour - 8));
        return;
    }
}

} // namespace

// Half blocks of our own: a cell's upper half block in the colour of the
// picture's pixels above (the foreground), its lower half in those below
// (the background), each the mean of the pixels it covers; a space where the
// two agree.  Only the cells whose colours changed are written, so that a
// palette change that no cell shows costs nothing.
void PictureWriter::draw_symbols(const IndexedPicture& picture, const PicturePlace& place, std::string& out) {
    const int w = picture.width, h = picture.height;
    const int columns = place.columns, rows = place.rows;
    uint8_t colours[256][3];
    dac_colours(picture.dac, colours);
    cells_.resize(size_t(columns) * rows);
    for (int half = 0; half < rows * 2; ++half) {
        const int y0 = std::min(h - 1, half * h / (rows * 2));
        const int y1 = std::max(y0 + 1, (half + 1) * h / (rows * 2));
        for (int column = 0; column < columns; ++column) {
            const int x0 = std::min(w - 1, column * w / columns);
            const int x1 = std::max(x0 + 1, (column + 1) * w / columns);
            unsigned sum[3] = {};
            for (int y = y0; y < y1; ++y)
                for (const uint8_t* p = picture.pixels + size_t(y) * w + x0; p < picture.pixels + size_t(y) * w + x1;
                     ++p)
                    sum[0] += colours[*p][0], sum[1] += colours[*p][1], sum[2] += colours[*p][2];
            const unsigned n = unsigned((y1 - y0) * (x1 - x0));
            const int r = int((sum[0] + n / 2) / n), g = int((sum[1] + n / 2) / n), b = int((sum[2] + n / 2) / n);
            uint32_t colour = 0;
            switch (form_.colours) {
            case SymbolColours::truecolor: colour = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); break;
            case SymbolColours::indexed_256: colour = nearest_240(r, g, b); break;
            case SymbolColours::indexed_16: colour = nearest_16(r, g, b); break;
            }
            uint64_t& cell = cells_[size_t(half / 2) * columns + column];
            cell = half % 2 == 0 ? uint64_t(colour) << 32 : (cell & ~uint64_t(0xFFFFFFFF)) | colour;
        }
    }
    const bool same = drawn_valid_ && drawn_place_ == place && drawn_cells_.size() == cells_.size();
    // the colours the terminal writes with now: none known at first
    constexpr uint64_t unknown = uint64_t(1) << 40;
    uint64_t foreground = unknown, background = unknown;
    // a gap of unchanged cells this short is written again, not moved over
    constexpr int shortest_move = 4;
    bool wrote = false;
    for (int row = 0; row < rows; ++row) {
        const uint64_t* now = cells_.data() + size_t(row) * columns;
        const uint64_t* before = same ? drawn_cells_.data() + size_t(row) * columns : nullptr;
        int at = -1; // the column the cursor is at in this row, if we put it there
        for (int column = 0; column < columns; ++column) {
            if (before && now[column] == before[column]) continue;
            if (at < 0 || column - at > shortest_move) {
                append_move(out, place.top + row, place.left + column);
                at = column;
            }
            for (; at <= column; ++at) {
                const uint64_t top = now[at] >> 32, bottom = now[at] & 0xFFFFFFFF;
                const bool blank = top == bottom;
                const bool new_foreground = !blank && foreground != top, new_background = background != bottom;
                if (new_foreground || new_background) {
                    out += "\x1b[";
                    if (new_foreground) append_colour(out, form_.colours, true, uint32_t(top));
                    if (new_foreground && new_background) out += ';';
                    if (new_background) append_colour(out, form_.colours, false, uint32_t(bottom));
                    out += 'm';
                    if (new_foreground) foreground = top;
                    background = bottom;
                }
                out += blank ? " " : "\u2580";
            }
            wrote = true;
        }
    }
    if (wrote) out += "\x1b[0m";
    std::swap(cells_, drawn_cells_);
}

void PictureWriter::draw_chafa(const IndexedPicture& picture, const PicturePlace& place, std::string& out) {
    Chafa& c = *chafa_;
    const ChafaLibrary& lib = *c.lib;
    // iTerm2 images are scaled by the terminal into the cells they are given:
    // sent near the screen's own size, not the cells' pixels, they take a
    // fraction of the bytes.
    const int cell_width = std::max(1, (picture.width + place.columns - 1) / place.columns);
    const int cell_height = std::max(1, (picture.height + place.rows - 1) / place.rows);
    const bool same_canvas = !c.canvases.empty() && c.columns == place.columns && c.rows == place.rows &&
                             c.cell_width == cell_width && c.cell_height == cell_height;
    if (!same_canvas) {
        c.drop_canvases();
        c.config = lib.chafa_canvas_config_new();
        lib.chafa_canvas_config_set_geometry(c.config, place.columns, place.rows);
        lib.chafa_canvas_config_set_cell_geometry(c.config, cell_width, cell_height);
        lib.chafa_canvas_config_set_pixel_mode(c.config, CHAFA_PIXEL_MODE_ITERM2);
        lib.chafa_canvas_config_set_canvas_mode(c.config, CHAFA_CANVAS_MODE_TRUECOLOR);
        c.canvases.push_back(lib.chafa_canvas_new(c.config));
        c.columns = place.columns;
        c.rows = place.rows;
        c.cell_width = cell_width;
        c.cell_height = cell_height;
    }
    const int w = picture.width, h = picture.height;
    const bool same = same_canvas && drawn_valid_ && drawn_place_ == place && drawn_width_ == w &&
                      drawn_height_ == h && std::memcmp(drawn_dac_, picture.dac, sizeof drawn_dac_) == 0;
    if (same && changed_rows(picture.pixels, drawn_.data(), w, h).empty()) return;
    uint8_t colours[256][3];
    dac_colours(picture.dac, colours);
    c.rgba.resize(size_t(w) * h * 4);
    uint8_t* o = c.rgba.data();
    for (const uint8_t* p = picture.pixels; p < picture.pixels + size_t(w) * h; ++p, o += 4)
        o[0] = colours[*p][0], o[1] = colours[*p][1], o[2] = colours[*p][2], o[3] = 0xFF;
    lib.chafa_canvas_draw_all_pixels(c.canvases[0], CHAFA_PIXEL_RGBA8_UNASSOCIATED, c.rgba.data(), w, h, w * 4);
    GString* printed = lib.chafa_canvas_print(c.canvases[0], c.info);
    append_move(out, place.top, place.left);
    out.append(printed->str, printed->len);
    lib.g_string_free(printed, TRUE);
}

} // namespace host
