#include "player/frame_output.h"

#include "display/display.h"
#include "pc/desktop_hints.h"
#include "pc/pc.h"
#include "player/player_state.h"
#include "runtime/real_mode.h"

namespace {

void sink_wait(void*, int32_t delay) { wait_frame_delay(delay); }
void sink_put_run(void*, int32_t x, int32_t count, int32_t y, const uint8_t* pixels) { put_run(x, count, y, pixels); }
// The player's picture has no gaps between its rows (stride == width).
void sink_put_frame(void*, const flc::FlcPicture& picture) { put_frame(picture.pixels, picture.width, picture.height); }
void sink_palette(void*, int32_t index, int32_t red, int32_t green, int32_t blue) {
    set_palette_entry(index, red, green, blue);
}
void sink_shown(void*) { mark_picture_shown(); }
void sink_unknown(void*, uint16_t type, uint32_t size) {
    pc::stdout_printf("Unknown FRAME hunk %x, size %d\n", unsigned(type), int32_t(size));
}

} // namespace

void wait_frame_delay(int32_t delay) {
    if (delay <= 0) return;
    // 64 bits: the target may lie beyond what 32 signed bits hold
    const int64_t target = int64_t(player.last_display_tick) + delay;
    for (;;) {
        const int32_t now = int32_t(read_tick_count());
        if (int64_t(now) >= target) return;
        // The count went back to 0 at midnight: the target of the old day can
        // never come, so the picture is due now.
        if (now < player.last_display_tick) return;
    }
}

void announce_picture() { pc::set_picture_number(player.picture_number, player.pass_pictures); }

void mark_picture_shown() {
    // before the tick read: there a paused machine holds the picture, and
    // says which it is
    announce_picture();
    player.last_display_tick = int32_t(read_tick_count());
}

flc::FrameTarget player_frame_target() {
    flc::FrameTarget t;
    t.picture.pixels = player.frame_buffer;
    t.picture.width = player.flc_header.width;
    t.picture.height = player.flc_header.height;
    t.picture.stride = player.flc_header.width;
    t.picture.row_spans = player.row_spans;
    t.sink.wait_frame_delay = sink_wait;
    t.sink.put_run = sink_put_run;
    t.sink.put_frame = sink_put_frame;
    t.sink.set_palette_entry = sink_palette;
    t.sink.mark_picture_shown = sink_shown;
    t.sink.unknown_chunk = sink_unknown;
    return t;
}
