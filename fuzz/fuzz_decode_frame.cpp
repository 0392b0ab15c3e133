// decode_frame on any bytes, each frame handed over in a block of exactly
// its size, so that a read past it is a sanitizer report.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/display_state.h"
#include "flc/flc_format.h"
#include "flc/frame_walker.h"
#include "pc/pc.h"
#include "player/loading.h"
#include "player/real_mode.h"

namespace {

struct Size {
    uint16_t width, height;
};
// the screen sizes, the odd widths the last-pixel word is for, and slivers
const Size sizes[] = {{320, 200}, {321, 7}, {640, 480}, {1, 1}, {7, 3}, {1280, 1024}, {33, 1024}, {1280, 1}};

int32_t open_width = -1, open_height = -1;

void start_machine() {
    pc::Config config;
    config.driven_clock = true;
    config.capture_stdout = true;
    pc::install(config);
    reset_player_state();
    alloc_real_mode_buffer();
    open_width = open_height = -1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    start_machine();
    return 0;
}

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
    flc_header.width = s.width;
    flc_header.height = s.height;
    if (s.width != open_width || s.height != open_height) {
        open_graphics_screen(s.width, s.height);
        open_width = s.width;
        open_height = s.height;
    }
    std::vector<uint8_t> picture(size_t(s.width) * s.height, 0x5A);
    frame_buffer = picture.data();
    if (first == 1) {
        std::vector<uint8_t> frame(data + 1, data + size);
        decode_frame(frame.data(), uint32_t(frame.size()), 0);
    } else {
        size_t at = first;
        while (size - at >= FRAME_HEADER_SIZE) {
            size_t n = std::min<size_t>(get_u32(data + at), size - at);
            if (n < FRAME_HEADER_SIZE) break;
            std::vector<uint8_t> frame(data + at, data + at + n);
            decode_frame(frame.data(), uint32_t(n), 0);
            at += n;
        }
    }
    frame_buffer = nullptr;
    pc::captured_stdout().clear();
    return 0;
}
