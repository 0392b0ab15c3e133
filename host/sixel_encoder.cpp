#include "host/sixel_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/dac_colour.h"
#include "host/escape_sequences.h"

namespace host {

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

void SixelEncoder::make_spans(const IndexedPicture& picture, const PicturePlace& place) {
    const int w = picture.width, pw = place.pixel_width;
    spans_.clear();
    for (int x = 0; x < pw; ++x) {
        const int source = int(int64_t(x) * w / pw);
        if (!spans_.empty() && spans_.back().source == source) ++spans_.back().length;
        else spans_.push_back({source, x, 1});
    }
}

bool SixelEncoder::row_changed(const IndexedPicture& picture, const DrawnPicture& before, int source_row) const {
    const uint8_t* now = picture.pixels + size_t(source_row) * picture.width;
    const uint8_t* was = before.pixels() + size_t(source_row) * picture.width;
    // every column shows where the picture is enlarged; where it is made
    // smaller, a change in a column between two shown ones is not seen
    if (spans_.size() == size_t(picture.width)) return std::memcmp(now, was, size_t(picture.width)) != 0;
    for (const Span& s : spans_)
        if (now[s.source] != was[s.source]) return true;
    return false;
}

RowSpan SixelEncoder::changed_cell_rows(const IndexedPicture& picture, const PicturePlace& place,
                                        const DrawnPicture& before) const {
    const int h = picture.height, ph = place.pixel_height;
    // the first and last pixel rows whose picture row changed
    auto changed = [&](int y, int& last_source, bool& last_changed) {
        const int source = int(int64_t(y) * h / ph);
        if (source != last_source) last_source = source, last_changed = row_changed(picture, before, source);
        return last_changed;
    };
    int first = -1, last = -1, source = -1;
    bool was = false;
    for (int y = 0; y < ph && first < 0; ++y)
        if (changed(y, source, was)) first = y;
    if (first < 0) return {};
    source = -1;
    for (int y = ph - 1; y >= first && last < 0; --y)
        if (changed(y, source, was)) last = y + 1;
    return {first / place.cell_height, (last + place.cell_height - 1) / place.cell_height};
}

void SixelEncoder::draw(const IndexedPicture& picture, const PicturePlace& place, const DrawnPicture& before,
                        std::string& out) {
    // each of the picture's columns that shows covers a stretch of the
    // terminal's, each pixel row one picture row; the scaled picture itself
    // is never made
    make_spans(picture, place);
    RowSpan cell_rows{0, place.rows};
    if (before.same_colours(picture, place)) {
        cell_rows = changed_cell_rows(picture, place, before);
        if (cell_rows.empty()) return;
    }
    // from the top of a cell row, since that is where the cursor can put it
    const int y0 = cell_rows.first * place.cell_height;
    const int y1 = std::min(place.pixel_height, cell_rows.last * place.cell_height);
    escape::append_move(out, place.top + cell_rows.first, place.left);
    encode(picture, place, y0, y1, out);
}

// A run of `colour` with `bits` over [x, x + length) of the band, joined to
// the colour's last run where it goes on with the same bits, and to its last
// stretch where it goes on at all: a gap is left to the passes, which fill
// it with other colours' stretches where they fit.
[[gnu::always_inline]] inline void SixelEncoder::add_run(uint8_t colour, int x, int length, uint8_t bits) {
    int& last = colour_last_run_[colour];
    if (last >= 0) {
        Run& before = runs_[size_t(last)];
        Stretch& stretch = stretches_[size_t(colour_stretch_[colour])];
        if (before.bits == bits && before.x + before.length == x) {
            before.length += length;
            stretch.end = x + length;
            return;
        }
        const int run = run_count_++;
        runs_[size_t(run)] = {x, length, -1, bits};
        before.next = run;
        last = run;
        if (x == stretch.end) {
            stretch.end = x + length;
            ++stretch.runs;
            return;
        }
    } else {
        band_colours_.push_back(colour);
        last = run_count_++;
        runs_[size_t(last)] = {x, length, -1, bits};
    }
    colour_stretch_[colour] = stretch_count_;
    stretches_[size_t(stretch_count_++)] = {x, x + length, last, 1, colour};
}

// The colour registers by how often a colour is selected, about how often
// it starts a run along the rows: the most selected get the numbers of one
// digit and the next the numbers of two, fewer bytes wherever a few colours
// make most of the runs (bench_terminal_picture's made-up pictures: 8 %
// fewer).
void SixelEncoder::count_registers(const IndexedPicture& picture, const PicturePlace& place, int y0, int y1) {
    const int w = picture.width, h = picture.height, ph = place.pixel_height;
    Registers& r = registers_;
    std::fill(std::begin(r.starts), std::end(r.starts), 0u);
    for (int y = y0, last_source = -1; y < y1; ++y) {
        const int source = int(int64_t(y) * h / ph);
        if (source == last_source) continue;
        last_source = source;
        const uint8_t* row = picture.pixels + size_t(source) * w;
        uint8_t last = row[spans_[0].source];
        ++r.starts[last];
        for (size_t i = 1; i < spans_.size(); ++i)
            if (const uint8_t c = row[spans_[i].source]; c != last) ++r.starts[c], last = c;
    }
    for (int c = 0; c < 256; ++c) r.by_use[c] = uint8_t(c);
    std::stable_sort(std::begin(r.by_use), std::end(r.by_use),
                     [&](uint8_t a, uint8_t b) { return r.starts[a] > r.starts[b]; });
    for (int i = 0; i < 256; ++i) r.register_of[r.by_use[i]] = uint8_t(i);
}

// The band of six pixel rows from `top`, read once, one picture column at a
// time (the band's rows are at most six picture rows), into runs of each
// colour with the same six bits, and each colour's runs into stretches.
void SixelEncoder::read_band(const IndexedPicture& picture, const PicturePlace& place, int top, int y1) {
    const int w = picture.width, h = picture.height, ph = place.pixel_height;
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
    run_count_ = stretch_count_ = 0;
    band_colours_.clear();
    // the colours of the column before, one a byte, and each with its bits
    uint64_t before = 0;
    uint8_t pair_colours[6], pair_bits[6];
    int pairs = 0;
    const size_t spans = spans_.size();
    for (size_t i = 0; i < spans; ++i) {
        const Span& s = spans_[i];
        uint8_t now[6];
        uint64_t key = 0;
        for (int j = 0; j < k; ++j) now[j] = rows[j][s.source], key |= uint64_t(now[j]) << (8 * j);
        if (i > 0 && key == before) {
            // the column repeats the one before: its runs go on
            for (int p = 0; p < pairs; ++p) {
                runs_[size_t(colour_last_run_[pair_colours[p]])].length += s.length;
                stretches_[size_t(colour_stretch_[pair_colours[p]])].end += s.length;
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
        for (int p = 0; p < pairs; ++p) add_run(pair_colours[p], s.x, s.length, pair_bits[p]);
    }
    for (const uint8_t c : band_colours_) colour_last_run_[c] = -1;
}

// The band read last, in passes from its left edge: each pass takes the
// stretches that fit after the one before, the others are kept, in order,
// for the next.  `selected` is the colour selected last, across bands.
char* SixelEncoder::write_band(char* o, int& selected) {
    // in locals: the bytes written through `o` could be any of the members
    const SixelCodes& codes = sixel_codes();
    Stretch* const stretches = stretches_.data();
    const Run* const runs = runs_.data();
    const uint8_t* const register_of = registers_.register_of;
    int colour = selected;
    int left = stretch_count_;
    while (left > 0) {
        int x = 0, kept = 0;
        for (int i = 0; i < left; ++i) {
            const Stretch stretch = stretches[i];
            if (stretch.start < x) {
                stretches[kept++] = stretch;
                continue;
            }
            if (stretch.colour != colour) o = put_colour(codes, o, register_of[stretch.colour]), colour = stretch.colour;
            for (int run = stretch.first_run, n = 0; n < stretch.runs; ++n) {
                const Run& r = runs[run];
                o = put_sixels(codes, o, '?', r.x - x);
                o = put_sixels(codes, o, char('?' + r.bits), r.length);
                x = r.x + r.length;
                run = r.next;
            }
        }
        left = kept;
        if (left > 0) *o++ = '$';
    }
    selected = colour;
    return o;
}

// Our own encoder rather than libsixel's: its encoder is a general one (any
// pixel format, its own palettes, a search for the shortest bytes) and cost
// several times the drawing itself, where these pixels are already indices
// into a palette that is the DAC, in long runs from the scaling.
//
// Each band's stretches are written in passes from its left edge, each pass
// taking the next stretch of any colour that starts at or after where the
// last one ended, so that colours side by side share a pass.  A pixel has
// one colour, so the order of the stretches does not change the picture.
void SixelEncoder::encode(const IndexedPicture& picture, const PicturePlace& place, int y0, int y1,
                          std::string& out) {
    // a run or a stretch starts at a span at most once for each of its six rows
    runs_.resize(spans_.size() * 6);
    stretches_.resize(spans_.size() * 6);
    std::fill(std::begin(colour_last_run_), std::end(colour_last_run_), -1);
    count_registers(picture, place, y0, y1);
    size_t at = 0;
    int selected = -1;
    for (int top = y0; top < y1; top += 6) {
        read_band(picture, place, top, y1);
        // at most: a band's '-', and for each stretch a pass's '$' and its
        // colour; for each run its blanks and sixels; and the 8 bytes a
        // store may reach beyond the last
        const size_t most = 16 + size_t(stretch_count_) * 8 + size_t(run_count_) * 2 * 16;
        if (body_.size() < at + most) body_.resize(std::max(at + most, body_.size() * 2));
        char* o = body_.data() + at;
        if (top > y0) *o++ = '-';
        o = write_band(o, selected);
        at = size_t(o - body_.data());
    }
    // P2 = 1: a pixel no colour sets is left as it is, so that the rows
    // under the image's last band stay the terminal's
    out += escape::device_control;
    out += "0;1;0q\"1;1;";
    escape::append_number(out, unsigned(place.pixel_width));
    out += ';';
    escape::append_number(out, unsigned(y1 - y0));
    // the colours these rows use, the DAC's in percent, in their registers
    for (unsigned r = 0; r < 256 && registers_.starts[registers_.by_use[r]] > 0; ++r) {
        out += '#';
        escape::append_number(out, r);
        out += ";2";
        for (int k = 0; k < 3; ++k) {
            out += ';';
            const unsigned component = base::dac_to_8bit(picture.dac[registers_.by_use[r]][k]);
            escape::append_number(out, (component * 200 + 255) / 510);
        }
    }
    out.append(body_.data(), at);
    out += escape::string_terminator;
}

} // namespace host
