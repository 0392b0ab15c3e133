#include "tools/webp_writer.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <climits>


WebpWriter::WebpWriter(int width, int height, ByteSink sink, int scale, int effort)
    : width_(width), height_(height), scale_(scale < 1 ? 1 : scale), sink_(std::move(sink)), effort_(effort) {
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) {
        failed_ = true;
        return;
    }
    options.anim_params.loop_count = 0; // for ever
    options.allow_mixed = 0;            // lossless only
    encoder_ = WebPAnimEncoderNew(width * scale_, height * scale_, &options);
    if (!encoder_) failed_ = true, error_ = "cannot start the encoder";
}

WebpWriter::~WebpWriter() {
    if (encoder_) WebPAnimEncoderDelete(encoder_);
}

bool WebpWriter::add_frame(const uint8_t* indices, const uint8_t* dac, uint32_t delay) {
    if (failed_) return false;
    // timestamps are an int of milliseconds
    if (delay == 0 || timestamp_ + int64_t(delay) > INT_MAX) {
        failed_ = true;
        error_ = delay == 0 ? "a frame needs at least 1 ms" : "the animation is too long";
        return false;
    }
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, effort_) || !WebPPictureInit(&picture)) {
        failed_ = true;
        return false;
    }
    config.lossless = 1;
    picture.use_argb = 1;
    picture.width = width_ * scale_;
    picture.height = height_ * scale_;
    if (!WebPPictureAlloc(&picture)) {
        failed_ = true;
        error_ = "out of memory";
        return false;
    }
    uint32_t argb[256];
    for (int i = 0; i < 256; ++i)
        argb[i] = 0xFF000000u | uint32_t(dac_component_8bit(dac[3 * i])) << 16 |
                  uint32_t(dac_component_8bit(dac[3 * i + 1])) << 8 | dac_component_8bit(dac[3 * i + 2]);
    const int n = scale_;
    for (int y = 0; y < height_; ++y) {
        uint32_t* row = picture.argb + size_t(y) * size_t(n) * size_t(picture.argb_stride);
        const uint8_t* in = indices + size_t(y) * size_t(width_);
        for (int x = 0; x < width_; ++x)
            for (int k = 0; k < n; ++k) row[size_t(x) * size_t(n) + size_t(k)] = argb[in[x]];
        for (int k = 1; k < n; ++k)
            std::copy(row, row + picture.width, row + size_t(k) * size_t(picture.argb_stride));
    }
    const bool ok = WebPAnimEncoderAdd(encoder_, &picture, int(timestamp_), &config) != 0;
    WebPPictureFree(&picture);
    if (!ok) {
        failed_ = true;
        error_ = WebPAnimEncoderGetError(encoder_);
        return false;
    }
    timestamp_ += delay;
    ++frames_;
    return true;
}

bool WebpWriter::finish() {
    if (failed_ || frames_ == 0) return false;
    WebPData data;
    WebPDataInit(&data);
    bool ok = WebPAnimEncoderAdd(encoder_, nullptr, int(timestamp_), nullptr) && WebPAnimEncoderAssemble(encoder_, &data);
    if (!ok) error_ = WebPAnimEncoderGetError(encoder_);
    else ok = sink_(data.bytes, data.size);
    WebPDataClear(&data);
    failed_ = !ok;
    return ok;
}
