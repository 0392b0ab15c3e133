// The timing of an exported loop: how long each picture shows, by the
// file's own unit or by the player's timer, turned into the whole units of
// an output format without letting the running total drift; and which
// pictures of a pass make up one loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "flc/flc_format.h"

// A time in seconds, as the fraction num / den (den > 0).
struct ExactTime {
    uint64_t num = 0;
    uint64_t den = 1;
};

// One picture's time by the header's speed: milliseconds in an FLC file,
// 1/70 second in an FLI file.
ExactTime file_picture_time(const flc::FlcHeader& header);
// One picture's time as the player shows it: `ticks` of the PC timer, each
// 65536 / 1193180 second.
ExactTime player_picture_time(int32_t ticks);

// Hands out whole units (1/units_per_second each) for pictures that show
// `count` times the picture time each, so that after every picture the
// total handed out is the exact total rounded to the nearest unit (halves
// up): the total never drifts by more than half a unit.
class DriftFreeClock {
  public:
    DriftFreeClock(ExactTime picture_time, uint32_t units_per_second);
    uint64_t next(uint64_t count = 1);
    uint64_t total_units() const { return units_; }

  private:
    ExactTime picture_time_;
    uint32_t units_per_second_;
    uint64_t pictures_ = 0;
    uint64_t units_ = 0;
};

// The pictures of one pass turned into the frames of one loop, picture by
// picture as they come: a picture that looks like the one before it adds
// its time to that one, and the last picture is left out when it looks
// like the first (the ring frame that brings the first picture back, which
// the loop shows as its own first picture).  A frame goes out once the
// next different picture shows that it has ended, the last at finish().
//
// Pictures are compared through `same(a, b)` on the indices the caller
// passes to add(); the builder keeps the first and the latest picture.
class LoopBuilder {
  public:
    struct Picture {
        std::vector<uint8_t> indices; // width x height
        std::vector<uint8_t> dac;     // 256 x (red, green, blue), 6 bits each
    };
    // emit(picture, count): a frame that shows `count` picture times.
    using Emit = std::function<bool(const Picture&, uint64_t count)>;

    explicit LoopBuilder(Emit emit) : emit_(std::move(emit)) {}
    // false when emit() failed
    bool add(const uint8_t* indices, const uint8_t* dac, size_t pixels);
    bool finish();
    uint64_t pictures() const { return pictures_; }
    bool ring_left_out() const { return ring_left_out_; }

  private:
    Emit emit_;
    Picture first_, pending_;
    uint64_t pending_count_ = 0;
    uint64_t pictures_ = 0;
    bool ring_left_out_ = false;
};

// Whether two pictures show the same colours at every pixel (the same
// indices through different palettes can, and different indices too).
bool looks_the_same(const LoopBuilder::Picture& a, const uint8_t* indices, const uint8_t* dac, size_t pixels);
