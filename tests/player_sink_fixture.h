// The chunk decoders through the player's own sink: a PC with a clock the
// test drives, the header's size set, and player.frame_buffer pointing at a
// picture the test owns.  The recording sink of decode_fixture.h serves
// every other decoder test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "decode_fixture.h"
#include "display/display.h"
#include "flc/decoders.h"
#include "flc/flc_format.h"
#include "flc/frame_walker.h"
#include "inspect/pc_inspect.h"
#include "player/frame_output.h"
#include "player/player_state.h"
#include "runtime/real_mode.h"
#include "tools/flic_writer.h"

namespace player_sink_fixture {

using namespace flc;

// the chunk bytes and the picture of the recording fixture
using decode_fixture::chunk;
using decode_fixture::Picture;

// Installs a fresh PC and makes `pic` the current picture, every pixel
// `fill`.
inline void start(Picture& pic, int width, int height, uint8_t fill, pc::TestConfig config = {}) {
    config.driven_clock = true;
    config.capture_stdout = true;
    pc::install(config);
    reset_player_state();
    player.flc_header.id = FLC_ID;
    player.flc_header.width = uint16_t(width);
    player.flc_header.height = uint16_t(height);
    pic.width = width;
    pic.height = height;
    pic.pixels.assign(size_t(width) * size_t(height), fill);
    player.frame_buffer = pic.pixels.data();
    reset_display();
    ASSERT_NE(alloc_real_mode_buffer(), 0u);
    ASSERT_NE(open_graphics_screen(width, height), 0);
}

// Pixel (x, y) of the picture as the screen shows it, at the centring offsets.
inline uint8_t on_screen(int x, int y) {
    pc::ScreenView v = pc::screen();
    size_t at = size_t(y + display.screen.y_offset) * size_t(v.bytes_per_line) + size_t(x + display.screen.x_offset);
    return v.video_memory[at];
}
inline std::vector<uint8_t> screen_picture(const Picture& pic) {
    std::vector<uint8_t> out;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) out.push_back(on_screen(x, y));
    return out;
}
// The screen shows `value` everywhere in the picture, while frame_buffer
// keeps what it holds: what a decoder puts out shows as a difference.
inline void paint_screen(const Picture& pic, uint8_t value) {
    std::vector<uint8_t> plain(pic.pixels.size(), value);
    put_frame(plain.data(), pic.width, pic.height);
}

// Runs a decoder on exactly `length` bytes of the chunk (all of them when
// length is negative), copied to a block of that size so that a read past
// it is a sanitizer report.
inline void run(ChunkDecoder decoder, const std::vector<uint8_t>& bytes, long length = -1, int32_t delay = 0) {
    size_t n = length < 0 ? bytes.size() : size_t(length);
    std::vector<uint8_t> exact(bytes.begin(), bytes.begin() + long(n));
    exact.shrink_to_fit();
    (void)decoder(Chunk(exact.data(), n), delay, player_frame_target());
}

} // namespace player_sink_fixture
