// What the decoders work on: a picture they are given and a sink they call
// at the moments that matter to whoever shows the picture.  The decoders own
// no output and no clock; the sink decides what waiting, putting out and
// marking a picture shown mean.
#pragma once

#include <cstdint>

// The stretch [first, end) of one row that a delta chunk changed; first ==
// the picture's width (and end 0) for a row left as it was.
struct RowSpan {
    int32_t first;
    int32_t end;
};
// Delta chunks touch no row from this one on.
constexpr int ROW_SPAN_ROWS = 1024;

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

// Every member must be set; `context` is handed back to each of them.
struct FrameSink {
    void* context = nullptr;
    // Just before a pixel chunk (or an empty frame) puts its picture out.
    void (*wait_frame_delay)(void* context, int32_t delay) = nullptr;
    // Pixels [x, x + count) of row y, taken from the picture.
    void (*put_run)(void* context, int32_t x, int32_t count, int32_t y, const uint8_t* pixels) = nullptr;
    // The whole picture.
    void (*put_frame)(void* context, const FlcPicture& picture) = nullptr;
    // At once, as a palette chunk decodes it; components on the 8-bit scale.
    void (*set_palette_entry)(void* context, int32_t index, int32_t red, int32_t green, int32_t blue) = nullptr;
    // Right after a picture has been put out.
    void (*mark_picture_shown)(void* context) = nullptr;
    // A chunk type without a decoder (PSTAMP aside); `size` as its header says.
    void (*unknown_chunk)(void* context, uint16_t type, uint32_t size) = nullptr;
};

struct FrameTarget {
    FlcPicture picture;
    FrameSink sink;
};
