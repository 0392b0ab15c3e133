// DELTA_FLC and DELTA_FLI: line deltas against the picture that
// frame_buffer still holds.  Each notes per row what it changed and puts out
// only those rows, after the display pacing wait.
//
// Damaged data is cut short, keeping what was sound:
//  - a run is clipped at the end of its row (the pixels past it are dropped,
//    never carried into the next row or past the picture);
//  - a line that falls on a row past the last one ends the chunk, since rows
//    only ever move down;
//  - a read past the end of the chunk ends the chunk, with whatever part of
//    the damaged packet lay inside the chunk left out.
// In every case the rows changed so far are put out as usual.
#include <algorithm>
#include <cstring>

#include "display/display_state.h"
#include "flc/byte_reader.h"
#include "flc/decoders.h"
#include "flc/flc_format.h"
#include "flc/frame_walker.h"

RowSpan row_spans[ROW_SPAN_ROWS];

namespace {

struct Picture {
    int32_t width;
    int32_t height;
};

// The picture as decoding may touch it; height within row_spans.
Picture picture() {
    int32_t w = flc_header.width;
    int32_t h = std::min<int32_t>(flc_header.height, ROW_SPAN_ROWS);
    if (!frame_buffer || w <= 0 || h <= 0) return {0, 0};
    return {w, h};
}

void mark_rows_unchanged(const Picture& pic) {
    for (int32_t y = 0; y < pic.height; ++y) row_spans[y] = RowSpan{pic.width, 0};
}

void widen_span(int32_t y, int32_t first, int32_t end) {
    RowSpan& s = row_spans[y];
    if (first < s.first) s.first = first;
    if (end > s.end) s.end = end;
}

// The visible part of a run of `n` pixels at column x of a row `width`
// wide: how many of them to write (0 when the run starts past the row).
int32_t clip_to_row(int32_t x, int32_t n, int32_t width) {
    if (x >= width) return 0;
    return std::min(n, width - x);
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
void show_changed_stretches(const Picture& pic, int32_t delay) {
    wait_frame_delay(delay);
    for (int32_t y = 0; y < pic.height; ++y) {
        const RowSpan& s = row_spans[y];
        if (s.first < pic.width)
            put_run(s.first, s.end - s.first, y, frame_buffer + size_t(y) * size_t(pic.width) + size_t(s.first));
    }
    mark_picture_shown();
}

void show_changed_rows(const Picture& pic, int32_t delay) {
    wait_frame_delay(delay);
    for (int32_t y = 0; y < pic.height; ++y)
        if (row_spans[y].first < pic.width)
            put_run(0, pic.width, y, frame_buffer + size_t(y) * size_t(pic.width));
    mark_picture_shown();
}

ByteReader chunk_data(const uint8_t* chunk, uint32_t size) {
    if (size <= CHUNK_HEADER_SIZE) return ByteReader(chunk, 0);
    return ByteReader(chunk + CHUNK_HEADER_SIZE, size - CHUNK_HEADER_SIZE);
}

void decode_flc_lines(ByteReader& in, const Picture& pic) {
    uint32_t lines = in.u16();
    int32_t y = 0;
    while (lines > 0) {
        uint16_t word = in.u16();
        if (!in.ok) return;
        switch (word & 0xC000) {
        case 0xC000:
            // a negative count of rows to pass over
            y += -int32_t(int16_t(word));
            if (y >= pic.height) return;
            continue;
        case 0x8000: {
            if (y >= pic.height) return;
            int32_t x = pic.width - 1;
            frame_buffer[size_t(y) * size_t(pic.width) + size_t(x)] = uint8_t(word);
            widen_span(y, x, pic.width);
            continue;
        }
        case 0x4000:
            continue;
        default:
            break;
        }
        if (y >= pic.height) return;
        uint8_t* row = frame_buffer + size_t(y) * size_t(pic.width);
        int32_t x = 0;
        for (uint32_t p = word; p > 0; --p) {
            x += in.u8();
            int8_t count = in.s8();
            if (!in.ok) return;
            if (count > 0) {
                int32_t pixels = 2 * int32_t(count);
                const uint8_t* src = in.take(size_t(pixels));
                if (!src) return;
                int32_t n = clip_to_row(x, pixels, pic.width);
                if (n > 0) {
                    std::memcpy(row + x, src, size_t(n));
                    widen_span(y, x, x + n);
                }
                x += pixels;
            } else if (count < 0) {
                int32_t pixels = -2 * int32_t(count);
                const uint8_t* src = in.take(2);
                if (!src) return;
                int32_t n = clip_to_row(x, pixels, pic.width);
                if (n > 0) {
                    fill_words(row + x, src, n);
                    widen_span(y, x, x + n);
                }
                x += pixels;
            }
        }
        ++y;
        --lines;
    }
}

void decode_fli_lines(ByteReader& in, const Picture& pic) {
    int32_t y = in.u16();
    uint32_t lines = in.u16();
    if (!in.ok) return;
    for (; lines > 0; --lines, ++y) {
        if (y >= pic.height) return;
        uint8_t* row = frame_buffer + size_t(y) * size_t(pic.width);
        uint32_t packets = in.u8();
        int32_t x = 0;
        for (; packets > 0; --packets) {
            x += in.u8();
            int8_t count = in.s8();
            if (!in.ok) return;
            if (count > 0) {
                const uint8_t* src = in.take(size_t(count));
                if (!src) return;
                int32_t n = clip_to_row(x, count, pic.width);
                if (n > 0) {
                    std::memcpy(row + x, src, size_t(n));
                    widen_span(y, x, x + n);
                }
                x += count;
            } else if (count < 0) {
                uint8_t value = in.u8();
                if (!in.ok) return;
                int32_t n = clip_to_row(x, -int32_t(count), pic.width);
                if (n > 0) {
                    std::memset(row + x, value, size_t(n));
                    widen_span(y, x, x + n);
                }
                x += -int32_t(count);
            }
        }
        if (!in.ok) return;
    }
}

} // namespace

void decode_delta_flc(const uint8_t* chunk, uint32_t size, int32_t delay) {
    Picture pic = picture();
    mark_rows_unchanged(pic);
    ByteReader in = chunk_data(chunk, size);
    if (pic.height > 0) decode_flc_lines(in, pic);
    show_changed_stretches(pic, delay);
}

void decode_delta_fli(const uint8_t* chunk, uint32_t size, int32_t delay) {
    Picture pic = picture();
    mark_rows_unchanged(pic);
    ByteReader in = chunk_data(chunk, size);
    if (pic.height > 0) decode_fli_lines(in, pic);
    show_changed_rows(pic, delay);
}
