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

namespace flc {
namespace {

void show_whole_picture(const FrameTarget& target) {
    const FrameSink& sink = target.sink;
    if (!checked_picture(target.picture).empty()) sink.put_frame(sink.context, target.picture);
    sink.mark_picture_shown(sink.context);
}

// Through a plain pointer, checked before every read: this is the loop a
// first picture spends its time in.  Counts the runs clipped at a row's end;
// false when the chunk ends before the picture is full.
bool decode_byte_run_rows(const uint8_t* p, const uint8_t* end, const PictureView& picture, uint32_t& clipped) {
    const int32_t width = picture.width;
    for (int32_t y = 0; y < picture.height; ++y) {
        uint8_t* row = picture.row(y);
        // The format's packet count per row is not trusted: a row ends when
        // it is full.
        if (p == end) return false;
        ++p;
        int32_t x = 0;
        while (x < width) {
            if (p == end) return false;
            const int32_t count = int8_t(*p++);
            // The signs are the reverse of the delta chunks': positive repeats.
            if (count >= 0) {
                if (p == end) return false;
                const int32_t n = std::min(count, width - x);
                if (n < count) ++clipped;
                std::memset(row + x, *p++, size_t(n));
                x += n;
            } else {
                const int32_t length = -count;
                if (end - p < length) return false;
                const int32_t n = std::min(length, width - x);
                if (n < length) ++clipped;
                std::memcpy(row + x, p, size_t(n));
                p += length;
                x += n;
            }
        }
    }
    return true;
}

// The first `bytes` bytes of the picture, row after row, from `from` (or
// all set to `value` when from is nullptr).
void fill_picture(const PictureView& picture, const uint8_t* from, uint8_t value, size_t bytes) {
    const size_t width = size_t(picture.width);
    if (picture.stride == width) {
        if (from) std::memcpy(picture.pixels, from, bytes);
        else std::memset(picture.pixels, value, bytes);
        return;
    }
    for (int32_t y = 0; bytes > 0; ++y) {
        const size_t n = std::min(width, bytes);
        uint8_t* row = picture.row(y);
        if (from) {
            std::memcpy(row, from, n);
            from += n;
        } else {
            std::memset(row, value, n);
        }
        bytes -= n;
    }
}

size_t picture_bytes(const PictureView& picture) { return size_t(picture.width) * size_t(picture.height); }

} // namespace

Damage decode_byte_run(Chunk chunk, int32_t delay, const FrameTarget& target) {
    Damage damage;
    const PictureView picture = checked_picture(target.picture);
    if (!picture.empty()) {
        uint32_t clipped = 0;
        const uint8_t* end = chunk.data() + chunk.size();
        const uint8_t* data = chunk.size() > CHUNK_HEADER_SIZE ? chunk.data() + CHUNK_HEADER_SIZE : end;
        if (!decode_byte_run_rows(data, end, picture, clipped)) damage.add(DamageKind::chunk_cut_short);
        damage.add(DamageKind::run_clipped, clipped);
    }
    target.sink.wait_frame_delay(target.sink.context, delay);
    show_whole_picture(target);
    return damage;
}

// Nothing is decoded here, so the wait comes before the picture is filled.
Damage decode_fli_copy(Chunk chunk, int32_t delay, const FrameTarget& target) {
    Damage damage;
    target.sink.wait_frame_delay(target.sink.context, delay);
    const PictureView picture = checked_picture(target.picture);
    const size_t have = chunk.size() > CHUNK_HEADER_SIZE ? chunk.size() - CHUNK_HEADER_SIZE : 0;
    const size_t want = picture_bytes(picture);
    if (have < want) damage.add(DamageKind::chunk_cut_short);
    const size_t n = std::min(want, have);
    if (n > 0) fill_picture(picture, chunk.data() + CHUNK_HEADER_SIZE, 0, n);
    show_whole_picture(target);
    return damage;
}

Damage decode_black(Chunk, int32_t delay, const FrameTarget& target) {
    target.sink.wait_frame_delay(target.sink.context, delay);
    const PictureView picture = checked_picture(target.picture);
    if (!picture.empty()) fill_picture(picture, nullptr, 0, picture_bytes(picture));
    show_whole_picture(target);
    return {};
}

} // namespace flc
