/*
 * Reduces the colours of all pictures to one shared palette of at most 256, using libimagequant.
 * The calls have a fixed order: add for every picture, which feeds a common histogram, then
 * make_palette once, then map for every picture, which writes its indices. Along the way add also
 * counts the exact number of distinct colours.
 */
#include "tools/flcmake_quantise.h"

#include <libimagequant.h>

namespace flcmake {

namespace {

std::string liq_reason(liq_error e) {
    switch (e) {
    case LIQ_OUT_OF_MEMORY: return "out of memory";
    case LIQ_QUALITY_TOO_LOW: return "no palette of that quality";
    case LIQ_VALUE_OUT_OF_RANGE: return "a value out of range";
    case LIQ_BUFFER_TOO_SMALL: return "a buffer too small";
    case LIQ_ABORTED: return "stopped";
    default: return "error " + std::to_string(int(e));
    }
}

// The library reads RGBA; our pictures are opaque.
std::vector<uint8_t> rgba_of(const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> rgba(rgb.size() / 3 * 4);
    for (size_t i = 0, j = 0; i + 2 < rgb.size(); i += 3, j += 4) {
        rgba[j] = rgb[i];
        rgba[j + 1] = rgb[i + 1];
        rgba[j + 2] = rgb[i + 2];
        rgba[j + 3] = 255;
    }
    return rgba;
}

// Frees the image on every way out of add and map. A copy would free the same image twice, so it
// must not be copied.
struct Image {
    liq_image* image;
    ~Image() {
        if (image) liq_image_destroy(image);
    }
};

}  // namespace

// A failure here is not reported at once: add and make_palette find histogram_ null and say that
// memory ran out.
Quantiser::Quantiser(bool dither) : dither_(dither), attr_(liq_attr_create()) {
    if (attr_) {
        liq_set_max_colors(attr_, 256);
        histogram_ = liq_histogram_create(attr_);
    }
}

Quantiser::~Quantiser() {
    if (result_) liq_result_destroy(result_);
    if (histogram_) liq_histogram_destroy(histogram_);
    if (attr_) liq_attr_destroy(attr_);
}

bool Quantiser::add(const std::vector<uint8_t>& rgb, int width, int height, std::string& why) {
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const uint32_t c = uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
        // One bit for each 24-bit colour, 64 to a word: colour 65 is bit 1 of word 1. distinct_
        // grows only when a bit is first set, so repeats within or between pictures do not count.
        uint64_t& word = seen_[c >> 6];
        const uint64_t bit = uint64_t(1) << (c & 63);
        if (!(word & bit)) word |= bit, ++distinct_;
    }
    if (!histogram_) {
        why = "cannot reduce the colours: out of memory";
        return false;
    }
    const std::vector<uint8_t> rgba = rgba_of(rgb);
    // The library may read from rgba for as long as the image lives. rgba is declared first and
    // therefore destroyed last.
    Image image{liq_image_create_rgba(attr_, rgba.data(), width, height, 0)};
    const liq_error e = image.image ? liq_histogram_add_image(histogram_, attr_, image.image) : LIQ_OUT_OF_MEMORY;
    if (e != LIQ_OK) {
        why = "cannot reduce the colours: " + liq_reason(e);
        return false;
    }
    return true;
}

bool Quantiser::make_palette(std::string& why) {
    const liq_error e = histogram_ ? liq_histogram_quantize(histogram_, attr_, &result_) : LIQ_OUT_OF_MEMORY;
    if (e != LIQ_OK || !result_) {
        // Left null so that the destructor does not try to free it.
        result_ = nullptr;
        why = "cannot reduce the colours: " + liq_reason(e);
        return false;
    }
    liq_set_dithering_level(result_, dither_ ? 1.0f : 0.0f);
    // The palette belongs to result_, so its colours are copied out; entry 2 goes to bytes 6 to 8.
    const liq_palette* p = liq_get_palette(result_);
    palette_size_ = p->count;
    for (unsigned i = 0; i < p->count && i < 256; ++i) {
        palette_[3 * i] = p->entries[i].r;
        palette_[3 * i + 1] = p->entries[i].g;
        palette_[3 * i + 2] = p->entries[i].b;
    }
    return true;
}

// make_palette must have succeeded first, as result_ is used here without a test. Every picture
// gets the same palette, so only the indices differ from one to the next.
bool Quantiser::map(const std::vector<uint8_t>& rgb, int width, int height, Picture& out, std::string& why) {
    const std::vector<uint8_t> rgba = rgba_of(rgb);
    Image image{liq_image_create_rgba(attr_, rgba.data(), width, height, 0)};
    out.pixels.assign(size_t(width) * size_t(height), 0);
    const liq_error e = image.image
                            ? liq_write_remapped_image(result_, image.image, out.pixels.data(), out.pixels.size())
                            : LIQ_OUT_OF_MEMORY;
    if (e != LIQ_OK) {
        why = "cannot reduce the colours: " + liq_reason(e);
        return false;
    }
    out.palette = palette_;
    return true;
}

}  // namespace flcmake
