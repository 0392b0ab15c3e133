// DELTA_FLC and DELTA_FLI: line deltas against the picture that the
// target still holds.  Each notes per row what it changed and puts out
// only those rows, after the display pacing wait.
//
// Damaged data is cut short, keeping what was sound:
//  - a run is clipped at the end of its row (the pixels past it are dropped,
//    never carried into the next row or past the picture);
//  - a line that falls on a row past the last one ends the chunk, since rows
//    only ever move down;
//  - a read past the end of the chunk ends the chunk, with whatever part of
//    the damaged packet lay inside the chunk left out.
// In every case the rows changed so far are put out as usual, and the
// damage is counted: runs clipped, lines past the last row, a chunk cut short.
#include <algorithm>
#include <cstring>

#include "flc/byte_reader.h"
#include "flc/decoders.h"
#include "flc/flc_format.h"

namespace flc {
namespace {

// The picture with its row spans; empty without them.
struct Picture {
    PictureView view;
    RowSpan* spans;

    int32_t width() const { return view.width; }
    int32_t height() const { return view.height; }
    uint8_t* row(int32_t y) const { return view.row(y); }
};

Picture picture(const FlcPicture& p) {
    if (!p.row_spans) return {PictureView{}, nullptr};
    return {checked_picture(p), p.row_spans};
}

void mark_rows_unchanged(const Picture& pic) {
    for (int32_t y = 0; y < pic.height(); ++y) pic.spans[y] = RowSpan{pic.width(), 0};
}

void widen_span(RowSpan* spans, int32_t y, int32_t first, int32_t end) {
    RowSpan& s = spans[y];
    if (first < s.first) s.first = first;
    if (end > s.end) s.end = end;
}

// A packet's run is short (at most 254 bytes), and the compiler, knowing
// that bound, turns a plain memcpy or memset of it into a string move whose
// start-up costs more than the run itself.  Fixed-size pieces instead, the
// last one overlapping the one before; nothing outside [0, n) is touched.
// Inlined into the packet loops, where most runs are a few bytes: a call
// for each cost a fifth of a delta frame's instructions.
[[gnu::always_inline]] inline void copy_run(uint8_t* to, const uint8_t* from, size_t n) {
    if (n >= 16) {
        for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// Two bytes written n times over: the word's first byte on the left.
void fill_words(uint8_t* out, const uint8_t* word, int32_t pixels) {
    if (word[0] == word[1]) {
        std::memset(out, word[0], size_t(pixels));
        return;
    }
    uint16_t w;
    std::memcpy(&w, word, 2);
    int32_t i = 0;
    for (; i + 2 <= pixels; i += 2) std::memcpy(out + i, &w, 2);
    if (i < pixels) out[i] = word[0];
}

// Decoding time counts against the delay, writing to the screen never does.
void show_changed_stretches(const Picture& pic, int32_t delay, const FrameSink& sink) {
    sink.wait_frame_delay(sink.context, delay);
    for (int32_t y = 0; y < pic.height(); ++y) {
        const RowSpan& s = pic.spans[y];
        if (s.first < pic.width()) sink.put_run(sink.context, s.first, s.end - s.first, y, pic.row(y) + size_t(s.first));
    }
    sink.mark_picture_shown(sink.context);
}

void show_changed_rows(const Picture& pic, int32_t delay, const FrameSink& sink) {
    sink.wait_frame_delay(sink.context, delay);
    for (int32_t y = 0; y < pic.height(); ++y)
        if (pic.spans[y].first < pic.width()) sink.put_run(sink.context, 0, pic.width(), y, pic.row(y));
    sink.mark_picture_shown(sink.context);
}

// The packets of one line: DELTA_FLC's runs of words (`words`) or
// DELTA_FLI's runs of bytes.  Runs are clipped at the row's end; the row's
// span takes in what was written.  false when the chunk ends inside a
// packet (that packet is left out).  The hot loop of both deltas, so it
// reads the chunk through a plain pointer, checked before every read.
template <bool words>
bool decode_line_packets(const uint8_t*& p, const uint8_t* end, uint32_t packets, uint8_t* row, int32_t width,
                         RowSpan& span, uint32_t& clipped) {
    int32_t x = 0, lo = width, hi = 0;
    bool whole = true;
    for (; packets > 0; --packets) {
        if (end - p < 2) {
            whole = false;
            break;
        }
        x += p[0];
        const int32_t count = int8_t(p[1]);
        p += 2;
        if (count > 0) {
            const int32_t bytes = words ? 2 * count : count;
            if (end - p < bytes) {
                whole = false;
                break;
            }
            if (x < width) {
                const int32_t n = std::min(bytes, width - x);
                if (n < bytes) ++clipped;
                copy_run(row + x, p, size_t(n));
                lo = std::min(lo, x);
                hi = std::max(hi, x + n);
            }
            else
                ++clipped;
            p += bytes;
            x += bytes;
        } else if (count < 0) {
            const int32_t pixels = words ? -2 * count : -count;
            const int32_t unit = words ? 2 : 1;
            if (end - p < unit) {
                whole = false;
                break;
            }
            if (x < width) {
                const int32_t n = std::min(pixels, width - x);
                if (n < pixels) ++clipped;
                if (words) fill_words(row + x, p, n);
                else std::memset(row + x, p[0], size_t(n));
                lo = std::min(lo, x);
                hi = std::max(hi, x + n);
            }
            else
                ++clipped;
            p += unit;
            x += pixels;
        }
    }
    if (hi > lo) {
        if (lo < span.first) span.first = lo;
        if (hi > span.end) span.end = hi;
    }
    return whole;
}

ByteReader chunk_data(Chunk chunk) {
    if (chunk.size() <= CHUNK_HEADER_SIZE) return ByteReader(chunk.first(0));
    return ByteReader(chunk.subspan(CHUNK_HEADER_SIZE));
}

// The lines of a DELTA_FLC chunk.  The damage they met goes to `damage`.
void decode_flc_lines(ByteReader& in, const Picture& pic, Damage& damage) {
    uint32_t lines = in.u16();
    if (!in.ok) {
        damage.add(DamageKind::chunk_cut_short);
        return;
    }
    int32_t y = 0;
    uint32_t clipped = 0;
    while (lines > 0) {
        uint16_t word = in.u16();
        if (!in.ok) {
            damage.add(DamageKind::chunk_cut_short);
            break;
        }
        switch (word & 0xC000) {
        case 0xC000:
            // a negative count of rows to pass over
            y += -int32_t(int16_t(word));
            if (y < pic.height()) continue;
            damage.add(DamageKind::line_past_last_row);
            break;
        case 0x8000: {
            if (y >= pic.height()) {
                damage.add(DamageKind::line_past_last_row);
                break;
            }
            int32_t x = pic.width() - 1;
            pic.row(y)[x] = uint8_t(word);
            widen_span(pic.spans, y, x, pic.width());
            continue;
        }
        case 0x4000:
            continue;
        default:
            if (y >= pic.height()) {
                damage.add(DamageKind::line_past_last_row);
                break;
            }
            if (!decode_line_packets<true>(in.p, in.end, word, pic.row(y), pic.width(), pic.spans[y], clipped)) {
                damage.add(DamageKind::chunk_cut_short);
                break;
            }
            ++y;
            --lines;
            continue;
        }
        break;
    }
    damage.add(DamageKind::run_clipped, clipped);
}

void decode_fli_lines(ByteReader& in, const Picture& pic, Damage& damage) {
    int32_t y = in.u16();
    uint32_t lines = in.u16();
    if (!in.ok) {
        damage.add(DamageKind::chunk_cut_short);
        return;
    }
    uint32_t clipped = 0;
    for (; lines > 0; --lines, ++y) {
        if (y >= pic.height()) {
            damage.add(DamageKind::line_past_last_row);
            break;
        }
        uint32_t packets = in.u8();
        if (!in.ok || !decode_line_packets<false>(in.p, in.end, packets, pic.row(y), pic.width(), pic.spans[y],
                                                  clipped)) {
            damage.add(DamageKind::chunk_cut_short);
            break;
        }
    }
    damage.add(DamageKind::run_clipped, clipped);
}

} // namespace

Damage decode_delta_flc(Chunk chunk, int32_t delay, const FrameTarget& target) {
    Damage damage;
    const Picture pic = picture(target.picture);
    mark_rows_unchanged(pic);
    ByteReader in = chunk_data(chunk);
    if (pic.height() > 0) decode_flc_lines(in, pic, damage);
    show_changed_stretches(pic, delay, target.sink);
    return damage;
}

Damage decode_delta_fli(Chunk chunk, int32_t delay, const FrameTarget& target) {
    Damage damage;
    const Picture pic = picture(target.picture);
    mark_rows_unchanged(pic);
    ByteReader in = chunk_data(chunk);
    if (pic.height() > 0) decode_fli_lines(in, pic, damage);
    show_changed_rows(pic, delay, target.sink);
    return damage;
}

} // namespace flc
