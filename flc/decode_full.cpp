// BYTE_RUN, FLI_COPY and BLACK: chunks that replace the whole picture and
// put it out whole.
//
// Damaged data is cut short, keeping what was sound: a BYTE_RUN run that
// overshoots its row is clipped at the row's end (the next row starts at its
// own column 0 in any case); a chunk that ends early leaves the rest of the
// picture as the previous frame had it.  The whole picture is put out all the
// same.
#include <algorithm>
#include <cstring>

#include "flc/decoders.h"
#include "flc/flc_format.h"

namespace {

// Bytes of the picture as decoding may touch it; 0 when there is none.
size_t picture_bytes(const FlcPicture& p) {
    if (!p.pixels || p.width <= 0 || p.height <= 0 || p.stride < p.width) return 0;
    return size_t(p.width) * size_t(p.height);
}

void show_whole_picture(const FrameTarget& target) {
    const FrameSink& sink = target.sink;
    if (picture_bytes(target.picture) > 0) sink.put_frame(sink.context, target.picture);
    sink.mark_picture_shown(sink.context);
}

// Through a plain pointer, checked before every read: this is the loop a
// first picture spends its time in.
void decode_byte_run_rows(const uint8_t* p, const uint8_t* end, const FlcPicture& picture) {
    const int32_t width = picture.width;
    for (int32_t y = 0; y < picture.height; ++y) {
        uint8_t* row = picture.pixels + size_t(y) * size_t(picture.stride);
        // The format's packet count per row is not trusted: a row ends when
        // it is full.
        if (p == end) return;
        ++p;
        int32_t x = 0;
        while (x < width) {
            if (p == end) return;
            const int32_t count = int8_t(*p++);
            // The signs are the reverse of the delta chunks': positive repeats.
            if (count >= 0) {
                if (p == end) return;
                const int32_t n = std::min(count, width - x);
                std::memset(row + x, *p++, size_t(n));
                x += n;
            } else {
                const int32_t length = -count;
                if (end - p < length) return;
                const int32_t n = std::min(length, width - x);
                std::memcpy(row + x, p, size_t(n));
                p += length;
                x += n;
            }
        }
    }
}

// The first `bytes` bytes of the picture, row after row, from `from` (or
// all set to `value` when from is nullptr).
void fill_picture(const FlcPicture& picture, const uint8_t* from, uint8_t value, size_t bytes) {
    const size_t width = size_t(picture.width);
    if (size_t(picture.stride) == width) {
        if (from) std::memcpy(picture.pixels, from, bytes);
        else std::memset(picture.pixels, value, bytes);
        return;
    }
    for (size_t y = 0; bytes > 0; ++y) {
        const size_t n = std::min(width, bytes);
        uint8_t* row = picture.pixels + y * size_t(picture.stride);
        if (from) {
            std::memcpy(row, from, n);
            from += n;
        } else {
            std::memset(row, value, n);
        }
        bytes -= n;
    }
}

} // namespace

void decode_byte_run(const uint8_t* chunk, uint32_t size, int32_t delay, const FrameTarget& target) {
    if (picture_bytes(target.picture) > 0 && size > CHUNK_HEADER_SIZE)
        decode_byte_run_rows(chunk + CHUNK_HEADER_SIZE, chunk + size, target.picture);
    target.sink.wait_frame_delay(target.sink.context, delay);
    show_whole_picture(target);
}

// Nothing is decoded here, so the wait comes before the picture is filled.
void decode_fli_copy(const uint8_t* chunk, uint32_t size, int32_t delay, const FrameTarget& target) {
    target.sink.wait_frame_delay(target.sink.context, delay);
    size_t have = size > CHUNK_HEADER_SIZE ? size - CHUNK_HEADER_SIZE : 0;
    size_t n = std::min(picture_bytes(target.picture), have);
    if (n > 0) fill_picture(target.picture, chunk + CHUNK_HEADER_SIZE, 0, n);
    show_whole_picture(target);
}

void decode_black(const uint8_t*, uint32_t, int32_t delay, const FrameTarget& target) {
    target.sink.wait_frame_delay(target.sink.context, delay);
    size_t n = picture_bytes(target.picture);
    if (n > 0) fill_picture(target.picture, nullptr, 0, n);
    show_whole_picture(target);
}
