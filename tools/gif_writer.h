// An animated GIF written frame by frame through giflib, looping for ever.
// Frames come as palette indices with the 6-bit DAC they are shown through;
// each frame is written as the rectangle of pixels whose colour changed,
// with the unchanged ones inside it transparent when that comes out
// smaller, and with a local colour table only when its palette differs from
// the first frame's.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/byte_sink.h"
#include "tools/picture_scale.h"

struct GifFileType;
struct ColorMapObject;

class GifWriter {
  public:
    // width x height pictures, each pixel written scale x scale
    GifWriter(int width, int height, ByteSink sink, int scale = 1);
    // pictures made frames as `scale` says; loops: how often the animation
    // plays in all, 0 for ever
    GifWriter(const PictureScale& scale, ByteSink sink, int loops = 0);
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // indices: width x height; dac: 256 x (red, green, blue), 6 bits each;
    // delay in hundredths of a second.  false once a write has failed.
    bool add_frame(const uint8_t* indices, const uint8_t* dac, uint16_t delay);
    // The trailer; false when anything could not be written.
    bool finish();

  private:
    struct Rect {
        int x, y, w, h;
    };
    static int write_to_sink(GifFileType* gif, const uint8_t* bytes, int size);
    bool start(const uint32_t* palette);
    bool code_image(const std::vector<uint8_t>& raster, const std::vector<uint8_t>* others, int w, int h, int top,
                    const ColorMapObject* local, std::vector<uint8_t>& out);
    bool put_frame(int left, int top, std::vector<uint8_t>& image, int transparent, uint16_t delay);
    bool add_first(const uint8_t* indices, const uint32_t* palette, uint16_t delay);
    bool add_change(const uint8_t* indices, const uint32_t* palette, uint16_t delay);
    Rect changed_rectangle(const uint8_t* indices, const uint32_t* palette) const;
    bool code_smaller(const Rect& r, size_t unchanged, const ColorMapObject* local, int& transparent,
                      std::vector<uint8_t>*& chosen);

    PictureScale scale_;
    int width_, height_, loops_;
    std::vector<uint8_t> line_;
    std::vector<uint8_t> coded_[2]; // a frame's images as coded: opaque, masked
    // a frame's rectangle: its indices, whether each pixel shows what the
    // canvas showed, and the indices with those pixels transparent
    std::vector<uint8_t> opaque_, unchanged_, masked_;
    ByteSink sink_;
    GifFileType* gif_ = nullptr;
    ColorMapObject* global_ = nullptr;
    uint32_t global_rgb_[256] = {};
    std::vector<uint32_t> canvas_; // 0xRRGGBB of every pixel as a viewer shows it
    // The last frame's indices and palette: the canvas is that palette's
    // colour of each, so a line whose indices stayed and whose palette
    // stayed shows the same colours.
    std::vector<uint8_t> last_indices_;
    uint32_t last_palette_[256] = {};
    bool failed_ = false;
    bool finished_ = false;
};
