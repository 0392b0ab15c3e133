// An animated WebP, lossless or lossy, through libwebp's animation encoder,
// which finds the changed rectangles and key frames itself; looping for
// ever unless told otherwise.
// Frames come as palette indices with the 6-bit DAC they are shown through;
// the file is put together in memory and handed to the sink at finish().
#pragma once

#include <cstdint>

#include "tools/byte_sink.h"
#include "tools/picture_scale.h"

struct WebPAnimEncoder;

class WebpWriter {
  public:
    // width x height pictures, each pixel written scale x scale; effort: 0
    // (fastest) to 9 (smallest), as the encoder's lossless presets
    WebpWriter(int width, int height, ByteSink sink, int scale = 1, int effort = 4);
    // What the encoder is asked for beside the pictures' scale.
    struct Settings {
        int effort = 4;   // 0 (fastest) to 9 (smallest)
        int loops = 0;    // how often the animation plays in all, 0 for ever
        int quality = -1; // lossy at 0 to 100 (the encoder's quality); -1 lossless
    };
    WebpWriter(const PictureScale& scale, ByteSink sink, const Settings& settings);
    ~WebpWriter();
    WebpWriter(const WebpWriter&) = delete;
    WebpWriter& operator=(const WebpWriter&) = delete;

    // delay in milliseconds, at least 1.  false when the encoder failed.
    bool add_frame(const uint8_t* indices, const uint8_t* dac, uint32_t delay);
    bool finish();
    // what the encoder said when it failed
    const char* error() const { return error_; }

  private:
    PictureScale scale_;
    ByteSink sink_;
    Settings settings_;
    WebPAnimEncoder* encoder_ = nullptr;
    int64_t timestamp_ = 0;
    int frames_ = 0;
    bool failed_ = false;
    const char* error_ = "";
};
