// The chunk decoders on a picture the test owns, through a sink that
// records every call and keeps a screen of its own from the runs and
// pictures put out: no PC, no display, no clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "flc/decoders.h"
#include "flc/flc_format.h"
#include "flc/frame_walker.h"
#include "tools/flic_writer.h"

namespace decode_fixture {

using namespace flc;

// Chunk bytes: the 6-byte header and the data.
inline std::vector<uint8_t> chunk(uint16_t type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    append_u32(out, uint32_t(6 + data.size()));
    append_u16(out, type);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

struct Picture {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;

    uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    const uint8_t* row(int y) const { return pixels.data() + size_t(y) * size_t(width); }
};

enum class Call { wait, run, frame, palette, shown, unknown };

struct Recorder {
    std::vector<Call> calls;
    std::vector<int32_t> waits;             // the delay of each wait
    std::vector<std::vector<int32_t>> runs; // x, count, y of each run
    std::vector<std::pair<uint16_t, uint32_t>> unknown;
    std::vector<uint8_t> screen;            // width x height, from what was put out
    int width = 0;
    int32_t palette[256][3] = {};           // 6 bits, as the display's writer hands them to the DAC
    std::vector<RowSpan> spans = std::vector<RowSpan>(ROW_SPAN_ROWS, RowSpan{-1, -1});
    Picture* picture = nullptr;
};
inline Recorder rec;

// A fresh recorder and `pic` as the picture, every pixel `fill`; the
// recorder's screen starts at 0.
inline void start(Picture& pic, int width, int height, uint8_t fill) {
    rec = Recorder{};
    rec.width = width;
    rec.screen.assign(size_t(width) * size_t(height), 0);
    rec.picture = &pic;
    pic.width = width;
    pic.height = height;
    pic.pixels.assign(size_t(width) * size_t(height), fill);
}

inline FrameTarget recording_target() {
    FrameTarget t;
    Picture& pic = *rec.picture;
    t.picture = {pic.pixels.data(), pic.width, pic.height, pic.width, rec.spans.data()};
    t.sink.context = &rec;
    t.sink.wait_frame_delay = [](void* c, int32_t delay) {
        static_cast<Recorder*>(c)->calls.push_back(Call::wait);
        static_cast<Recorder*>(c)->waits.push_back(delay);
    };
    t.sink.put_run = [](void* c, int32_t x, int32_t count, int32_t y, const uint8_t* pixels) {
        Recorder& r = *static_cast<Recorder*>(c);
        r.calls.push_back(Call::run);
        r.runs.push_back({x, count, y});
        ASSERT_GE(x, 0);
        ASSERT_GT(count, 0);
        ASSERT_LE(x + count, r.width) << "a run reaches past the picture";
        std::memcpy(&r.screen[size_t(y) * size_t(r.width) + size_t(x)], pixels, size_t(count));
    };
    t.sink.put_frame = [](void* c, const FlcPicture& p) {
        Recorder& r = *static_cast<Recorder*>(c);
        r.calls.push_back(Call::frame);
        for (int y = 0; y < p.height; ++y)
            std::memcpy(&r.screen[size_t(y) * size_t(r.width)], p.pixels + size_t(y) * size_t(p.stride),
                        size_t(p.width));
    };
    t.sink.set_palette_entry = [](void* c, int32_t index, int32_t red, int32_t green, int32_t blue) {
        Recorder& r = *static_cast<Recorder*>(c);
        r.calls.push_back(Call::palette);
        r.palette[index][0] = red >> 2;
        r.palette[index][1] = green >> 2;
        r.palette[index][2] = blue >> 2;
    };
    t.sink.mark_picture_shown = [](void* c) { static_cast<Recorder*>(c)->calls.push_back(Call::shown); };
    t.sink.unknown_chunk = [](void* c, uint16_t type, uint32_t size) {
        static_cast<Recorder*>(c)->calls.push_back(Call::unknown);
        static_cast<Recorder*>(c)->unknown.push_back({type, size});
    };
    return t;
}

// Pixel (x, y) as the recorder's screen shows it.
inline uint8_t on_screen(int x, int y) { return rec.screen[size_t(y) * size_t(rec.width) + size_t(x)]; }
inline std::vector<uint8_t> screen_picture(const Picture&) { return rec.screen; }
// The screen shows `value` everywhere, while the picture keeps what it
// holds: what a decoder puts out shows as a difference.
inline void paint_screen(const Picture&, uint8_t value) { std::fill(rec.screen.begin(), rec.screen.end(), value); }

// Runs a decoder on exactly `length` bytes of the chunk (all of them when
// length is negative), copied to a block of that size so that a read past
// it is a sanitizer report.  The damage it met.
inline Damage run(ChunkDecoder decoder, const std::vector<uint8_t>& bytes, long length = -1, int32_t delay = 0) {
    size_t n = length < 0 ? bytes.size() : size_t(length);
    std::vector<uint8_t> exact(bytes.begin(), bytes.begin() + long(n));
    exact.shrink_to_fit();
    return decoder(Chunk(exact.data(), n), delay, recording_target());
}

// A damage set from (kind, count) pairs.
inline Damage damage_of(std::initializer_list<std::pair<DamageKind, uint32_t>> kinds) {
    Damage d;
    for (auto [kind, n] : kinds) d.add(kind, n);
    return d;
}

inline std::string describe(const Damage& d) {
    std::string s;
    for (size_t k = 0; k < DAMAGE_KINDS; ++k)
        if (d.counts[k]) s += std::string(s.empty() ? "" : " ") + damage_name(DamageKind(k)) + "=" + std::to_string(d.counts[k]);
    return s.empty() ? "none" : s;
}

} // namespace decode_fixture
