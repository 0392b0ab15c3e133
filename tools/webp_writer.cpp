/*
 * Turns palette pictures into opaque ARGB ones, scaled up, and feeds them to libwebp's animation
 * encoder, each with its start time. Those times are the running sum of the delays in timestamp_,
 * so finish() has to close the last frame before it assembles the file and hands it to the sink. A
 * file of one frame is rebuilt by hand on the way. The first failure sets failed_, after which
 * add_frame() and finish() refuse at once.
 */
#include "tools/webp_writer.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "base/dac_colour.h"

// Settings{effort, 0, -1} means looping for ever and lossless.
WebpWriter::WebpWriter(int width, int height, ByteSink sink, int scale, int effort)
    : WebpWriter(picture_scale(width, height, scale, false), std::move(sink), Settings{effort, 0, -1}) {}

WebpWriter::WebpWriter(const PictureScale& scale, ByteSink sink, const Settings& settings)
    : scale_(scale), sink_(std::move(sink)), settings_(settings) {
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) {
        failed_ = true;
        return;
    }
    options.anim_params.loop_count = settings.loops; // 0: for ever
    options.allow_mixed = 0;                         // every frame the one kind asked for
    encoder_ = WebPAnimEncoderNew(scale_.frame_width(), scale_.frame_height, &options);
    if (!encoder_) failed_ = true, error_ = "cannot start the encoder";
}

// encoder_ is still null when the options could not be set up or the encoder did not start.
WebpWriter::~WebpWriter() {
    if (encoder_) WebPAnimEncoderDelete(encoder_);
}

// The frame starts at the present timestamp_, which moves on by `delay` only once the encoder has
// taken the picture. Delays of 40 and 60 start frames at 0 and 40 and leave 100 as the end. A
// refused delay fails the whole writer, not just this frame.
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
    const bool lossy = settings_.quality >= 0;
    const bool configured = lossy ? WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, float(settings_.quality)) != 0
                                  : WebPConfigInit(&config) && WebPConfigLosslessPreset(&config, settings_.effort);
    if (!configured || !WebPPictureInit(&picture)) {
        failed_ = true;
        return false;
    }
    // Lossy methods end at 6 while effort runs to 9, so 7 to 9 all become 6.
    if (lossy) config.method = settings_.effort > 6 ? 6 : settings_.effort;
    config.lossless = lossy ? 0 : 1;
    // Has to be set before WebPPictureAlloc, which allocates ARGB or YUV planes according to it.
    picture.use_argb = 1;
    picture.width = scale_.frame_width();
    picture.height = scale_.frame_height;
    if (!WebPPictureAlloc(&picture)) {
        failed_ = true;
        error_ = "out of memory";
        return false;
    }
    // Converting the 256 palette entries once leaves a single lookup per pixel; the top byte FF
    // makes each of them opaque.
    uint32_t argb[256];
    for (int i = 0; i < 256; ++i)
        argb[i] = 0xFF000000u | uint32_t(base::dac_to_8bit(dac[3 * i])) << 16 |
                  uint32_t(base::dac_to_8bit(dac[3 * i + 1])) << 8 | base::dac_to_8bit(dac[3 * i + 2]);
    const int n = scale_.scale;
    for (int y = 0; y < scale_.height; ++y) {
        // argb_stride counts pixels, not bytes, and may exceed the width, so rows are found by it.
        uint32_t* row = picture.argb + size_t(scale_.first_row(y)) * size_t(picture.argb_stride);
        const uint8_t* in = indices + size_t(y) * size_t(scale_.width);
        // Each index fills n neighbouring columns: with n = 2, x = 3 fills columns 6 and 7.
        for (int x = 0; x < scale_.width; ++x)
            for (int k = 0; k < n; ++k) row[size_t(x) * size_t(n) + size_t(k)] = argb[in[x]];
        // The row just filled is copied for the others that y covers; their number comes from
        // rows_of(y), not from n.
        for (int k = 1; k < scale_.rows_of(y); ++k)
            std::copy(row, row + picture.width, row + size_t(k) * size_t(picture.argb_stride));
    }
    const bool ok = WebPAnimEncoderAdd(encoder_, &picture, int(timestamp_), &config) != 0;
    // Freed before the result is looked at, so that the failing path releases it too.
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

namespace {

// Lowest byte first, and only the low `bytes` bytes are kept: 320 in 3 bytes is 40 01 00 in hex.
// Callers must see to it that the value fits.
void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void put_chunk(std::vector<uint8_t>& out, const char* fourcc, const std::vector<uint8_t>& payload) {
    out.insert(out.end(), fourcc, fourcc + 4);
    put_le(out, uint32_t(payload.size()), 4);
    out.insert(out.end(), payload.begin(), payload.end());
    // RIFF chunks start at even offsets; the padding byte is not counted in the size field.
    if (payload.size() & 1) out.push_back(0);
}

// The encoder writes an animation of one frame as a still picture, which
// has no delay and no loop count, and libwebp's muxer turns a lone frame
// that covers its canvas back into one: the container is put together here,
// around the still picture's own image chunks.
bool one_frame_animation(const WebPData& still, int width, int height, int duration, int loops,
                         std::vector<uint8_t>* out) {
    const uint8_t* b = still.bytes;
    if (still.size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WEBP", 4) != 0) return false;
    std::vector<uint8_t> frame;
    put_le(frame, 0, 3); // x / 2
    put_le(frame, 0, 3); // y / 2
    // Sizes are stored less one: a width of 320 goes in as 319.
    put_le(frame, uint32_t(width - 1), 3);
    put_le(frame, uint32_t(height - 1), 3);
    put_le(frame, uint32_t(duration), 3);
    frame.push_back(0x02); // drawn without blending, not disposed
    bool image = false;
    // Walks the chunks after the 12-byte RIFF header, stopping when fewer than 8 bytes, a chunk's
    // own header, are left.
    for (size_t at = 12; at + 8 <= still.size;) {
        const uint32_t size = uint32_t(b[at + 4]) | uint32_t(b[at + 5]) << 8 | uint32_t(b[at + 6]) << 16 |
                              uint32_t(b[at + 7]) << 24;
        // Header, payload and padding: a payload of 5 bytes takes 8 + 5 + 1 = 14.
        const size_t whole = 8 + size_t(size) + (size & 1);
        // Compared with what is left, since the size comes from the data and the copy below must
        // not read past its end.
        if (whole > still.size - at) return false;
        if (std::memcmp(b + at, "VP8L", 4) == 0 || std::memcmp(b + at, "VP8 ", 4) == 0 ||
            std::memcmp(b + at, "ALPH", 4) == 0) {
            frame.insert(frame.end(), b + at, b + at + whole);
            // Of the three names let in here only ALPH ends in H, and alpha alone is no image.
            image = image || b[at + 3] != 'H';
        }
        at += whole;
    }
    if (!image) return false;
    std::vector<uint8_t> vp8x, anim;
    vp8x.push_back(0x02); // an animation, opaque
    put_le(vp8x, 0, 3);
    put_le(vp8x, uint32_t(width - 1), 3);
    put_le(vp8x, uint32_t(height - 1), 3);
    put_le(anim, 0xFFFFFFFFu, 4); // background, as the animation encoder leaves it
    put_le(anim, uint32_t(loops), 2); // 0: for ever
    std::vector<uint8_t> body;
    put_chunk(body, "VP8X", vp8x);
    put_chunk(body, "ANIM", anim);
    put_chunk(body, "ANMF", frame);
    out->clear();
    const char riff[] = "RIFF";
    out->insert(out->end(), riff, riff + 4);
    // The RIFF size counts the four bytes of "WEBP" and the chunks, but not the 8 bytes before
    // them.
    put_le(*out, uint32_t(4 + body.size()), 4);
    const char webp[] = "WEBP";
    out->insert(out->end(), webp, webp + 4);
    out->insert(out->end(), body.begin(), body.end());
    return true;
}

} // namespace

bool WebpWriter::finish() {
    if (failed_ || frames_ == 0) return false;
    WebPData data;
    WebPDataInit(&data);
    // The null picture marks the end: its timestamp is what gives the last frame its duration.
    bool ok = WebPAnimEncoderAdd(encoder_, nullptr, int(timestamp_), nullptr) && WebPAnimEncoderAssemble(encoder_, &data);
    if (!ok) error_ = WebPAnimEncoderGetError(encoder_);
    std::vector<uint8_t> animated;
    if (ok && frames_ == 1) {
        // a frame's duration has 24 bits
        ok = timestamp_ <= 0xFFFFFF && one_frame_animation(data, scale_.frame_width(), scale_.frame_height, int(timestamp_),
                                                           settings_.loops, &animated);
        if (!ok) error_ = "cannot make the picture an animation";
        else ok = sink_(animated.data(), animated.size());
    } else if (ok) {
        ok = sink_(data.bytes, data.size);
    }
    // The sink may have been given data.bytes itself, so the buffer is released only after that
    // call.
    WebPDataClear(&data);
    failed_ = !ok;
    return ok;
}
