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

#include "display/display_state.h"
#include "flc/decoders.h"
#include "flc/flc_format.h"
#include "flc/frame_walker.h"

namespace {

size_t picture_bytes() {
    if (!frame_buffer) return 0;
    return size_t(flc_header.width) * size_t(flc_header.height);
}

void show_whole_picture() {
    if (picture_bytes() > 0) put_frame(frame_buffer, flc_header.width, flc_header.height);
    mark_picture_shown();
}

// Through a plain pointer, checked before every read: this is the loop a
// first picture spends its time in.
void decode_byte_run_rows(const uint8_t* p, const uint8_t* end, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = frame_buffer + size_t(y) * size_t(width);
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

} // namespace

void decode_byte_run(const uint8_t* chunk, uint32_t size, int32_t delay) {
    if (picture_bytes() > 0 && size > CHUNK_HEADER_SIZE) {
        decode_byte_run_rows(chunk + CHUNK_HEADER_SIZE, chunk + size, flc_header.width, flc_header.height);
    }
    wait_frame_delay(delay);
    show_whole_picture();
}

// Nothing is decoded here, so the wait comes before the picture is filled.
void decode_fli_copy(const uint8_t* chunk, uint32_t size, int32_t delay) {
    wait_frame_delay(delay);
    size_t have = size > CHUNK_HEADER_SIZE ? size - CHUNK_HEADER_SIZE : 0;
    size_t n = std::min(picture_bytes(), have);
    if (n > 0) std::memcpy(frame_buffer, chunk + CHUNK_HEADER_SIZE, n);
    show_whole_picture();
}

void decode_black(const uint8_t*, uint32_t, int32_t delay) {
    wait_frame_delay(delay);
    size_t n = picture_bytes();
    if (n > 0) std::memset(frame_buffer, 0, n);
    show_whole_picture();
}
