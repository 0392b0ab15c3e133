// What the decoders work on: a picture they are given and a sink they call
// at the moments that matter to whoever shows the picture.  The decoders own
// no output and no clock; the sink decides what waiting, putting out and
// marking a picture shown mean.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flc/flc_format.h"

namespace flc {

// The stretch [first, end) of one row that a delta chunk changed; first ==
// the picture's width (and end 0) for a row left as it was.
struct RowSpan {
    int32_t first;
    int32_t end;
};
// Delta chunks touch no row from this one on.
constexpr int ROW_SPAN_ROWS = 1024;
static_assert(ROW_SPAN_ROWS >= MAX_FRAME_HEIGHT, "the row spans must hold every row of the tallest picture");

struct FlcPicture {
    // Row y starts at pixels + y * stride; nullptr: there is no picture, and
    // the decoders change nothing (they still wait and mark it shown).
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    // ROW_SPAN_ROWS entries, filled in by the delta chunks before they put
    // their changed rows out.
    RowSpan* row_spans = nullptr;
};

// The picture as the decoders may touch it: the one check all of them make.
// Empty (width and height 0) when there are no pixels or the sizes do not
// fit together; never taller than the row spans.
struct PictureView {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    size_t stride = 0;

    bool empty() const { return height == 0; }
    uint8_t* row(int32_t y) const { return pixels + size_t(y) * stride; }
};
inline PictureView checked_picture(const FlcPicture& p) {
    if (!p.pixels || p.width <= 0 || p.height <= 0 || p.stride < p.width) return {};
    const int32_t height = p.height < ROW_SPAN_ROWS ? p.height : ROW_SPAN_ROWS;
    return {p.pixels, p.width, height, size_t(p.stride)};
}

// Every member does nothing until it is set; `context` is handed back to
// each of them.
struct FrameSink {
    void* context = nullptr;
    // Just before a pixel chunk (or an empty frame) puts its picture out.
    void (*wait_frame_delay)(void* context, int32_t delay) = [](void*, int32_t) {};
    // Pixels [x, x + count) of row y, taken from the picture.
    void (*put_run)(void* context, int32_t x, int32_t count, int32_t y, const uint8_t* pixels) =
        [](void*, int32_t, int32_t, int32_t, const uint8_t*) {};
    // The whole picture.
    void (*put_frame)(void* context, const FlcPicture& picture) = [](void*, const FlcPicture&) {};
    // At once, as a palette chunk decodes it; components on the 8-bit scale.
    void (*set_palette_entry)(void* context, int32_t index, int32_t red, int32_t green, int32_t blue) =
        [](void*, int32_t, int32_t, int32_t, int32_t) {};
    // Right after a picture has been put out.
    void (*mark_picture_shown)(void* context) = [](void*) {};
    // A chunk type without a decoder (PSTAMP aside); `size` as its header says.
    void (*unknown_chunk)(void* context, uint16_t type, uint32_t size) = [](void*, uint16_t, uint32_t) {};
};

struct FrameTarget {
    FlcPicture picture;
    FrameSink sink;
};

} // namespace flc
