// decode_frame on any bytes, each frame handed over in a block of exactly
// its size, so that a read past it is a sanitizer report.  The frames go to
// a picture and a sink of this target's own, no machine: the sink checks
// that every run the decoders put out lies within the picture and comes
// from it, and that every palette index is one of the 256.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/little_endian.h"
#include "flc/flc_format.h"
#include "flc/frame_walker.h"

using namespace flc;

namespace {

struct Size {
    uint16_t width, height;
};
// the screen sizes, the odd widths the last-pixel word is for, and slivers
const Size sizes[] = {{320, 200}, {321, 7}, {640, 480}, {1, 1}, {7, 3}, {1280, 1024}, {33, 1024}, {1280, 1}};

RowSpan row_spans[ROW_SPAN_ROWS];

void check(bool ok) {
    if (!ok) std::abort();
}

const FlcPicture* shown = nullptr;

void put_run(void*, int32_t x, int32_t count, int32_t y, const uint8_t* pixels) {
    const FlcPicture& p = *shown;
    check(x >= 0 && count > 0 && y >= 0 && y < p.height && int64_t(x) + count <= p.width);
    check(pixels == p.pixels + size_t(y) * size_t(p.stride) + size_t(x));
}
void put_frame(void*, const FlcPicture& picture) { check(picture.pixels == shown->pixels); }
void set_palette_entry(void*, int32_t index, int32_t, int32_t, int32_t) { check(index >= 0 && index < 256); }
void wait(void*, int32_t) {}
void shown_now(void*) {}
void unknown(void*, uint16_t, uint32_t) {}

void decode(const uint8_t* frame, uint32_t size, FlcPicture& picture) {
    FrameTarget target;
    target.picture = picture;
    target.sink = FrameSink{nullptr, wait, put_run, put_frame, set_palette_entry, shown_now, unknown};
    shown = &target.picture;
    // the damage found is the checker's business; here only the bounds count
    (void)decode_frame({frame, size}, 0, target);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // An input that starts like an animation file (the seeds do) is taken
    // as one: its picture size, and every frame from offset 128 on, each
    // handed over in a block of its own size.  Anything else: the first
    // byte picks the size and the rest is one frame.
    Size s = sizes[data[0] % (sizeof(sizes) / sizeof(sizes[0]))];
    size_t first = 1;
    if (size >= FLC_HEADER_SIZE) {
        FlcHeader h = parse_flc_header(data);
        if ((h.id == FLC_ID || h.id == FLI_ID) && h.width > 0 && h.height > 0 && h.width <= MAX_FRAME_WIDTH &&
            h.height <= MAX_FRAME_HEIGHT) {
            s = Size{h.width, h.height};
            first = FLC_HEADER_SIZE;
        }
    }
    // exactly the picture, so that a write past it is a sanitizer report too
    std::vector<uint8_t> pixels(size_t(s.width) * s.height, 0x5A);
    FlcPicture picture{pixels.data(), s.width, s.height, s.width, row_spans};
    if (first == 1) {
        std::vector<uint8_t> frame(data + 1, data + size);
        decode(frame.data(), uint32_t(frame.size()), picture);
    } else {
        size_t at = first;
        while (size - at >= FRAME_HEADER_SIZE) {
            size_t n = std::min<size_t>(get_u32(data + at), size - at);
            if (n < FRAME_HEADER_SIZE) break;
            std::vector<uint8_t> frame(data + at, data + at + n);
            decode(frame.data(), uint32_t(n), picture);
            at += n;
        }
    }
    return 0;
}
