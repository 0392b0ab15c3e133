// More than 256 colours: one palette for the whole animation, made by
// libimagequant from the colours of every picture, so that a colour is the
// same entry in every frame and the deltas stay as small as the pictures'
// changes.  Two passes over the pictures: their colours first, then each
// picture mapped onto the palette, so that no picture's colours are held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/flcmake_file.h"

struct liq_attr;
struct liq_histogram;
struct liq_result;

namespace flcmake {

class Quantiser {
  public:
    explicit Quantiser(bool dither);
    ~Quantiser();
    Quantiser(const Quantiser&) = delete;
    Quantiser& operator=(const Quantiser&) = delete;

    // The first pass: a picture's colours, 3 bytes a pixel.
    bool add(const std::vector<uint8_t>& rgb, int width, int height, std::string& why);
    // Between the passes: the one palette of at most 256 colours.
    bool make_palette(std::string& why);
    // The second pass: a picture as entries of that palette.
    bool map(const std::vector<uint8_t>& rgb, int width, int height, Picture& out, std::string& why);

    bool first_pass() const { return result_ == nullptr; }
    size_t colours_seen() const { return distinct_; }
    size_t palette_size() const { return palette_size_; }
    bool dither() const { return dither_; }

  private:
    bool dither_;
    liq_attr* attr_ = nullptr;
    liq_histogram* histogram_ = nullptr;
    liq_result* result_ = nullptr;
    std::vector<uint8_t> palette_ = std::vector<uint8_t>(768, 0);
    size_t palette_size_ = 0;
    std::vector<uint64_t> seen_ = std::vector<uint64_t>((size_t(1) << 24) / 64, 0);  // a bit a colour
    size_t distinct_ = 0;
};

}  // namespace flcmake
