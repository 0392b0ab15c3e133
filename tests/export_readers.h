// Animated GIF and WebP files read back through giflib and libwebp's demux
// decoder: every frame as the whole picture a viewer shows after it, with
// its delay, and what the file says about looping.
#pragma once

#include <gif_lib.h>
#include <webp/demux.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace export_readers {

struct Frame {
    std::vector<uint8_t> rgb; // the whole canvas, width x height x 3
    uint32_t delay = 0;       // GIF: hundredths; WebP: milliseconds
    // GIF only: how the frame was stored
    int left = 0, top = 0, width = 0, height = 0;
    bool local_colors = false;
    // The colour index that leaves the canvas untouched, or -1 when the frame has none.
    int transparent = -1;
};

struct Animation {
    // Set last, once everything has decoded; on failure the size and the frames gathered so far
    // may still be filled in, so test this first.
    bool ok = false;
    int width = 0, height = 0;
    int loop_count = -1; // 0: for ever; -1: the file does not say (plays once)
    std::vector<Frame> frames;
};

namespace detail {
// Borrows the file's bytes, which must outlive the decoder, and never moves `at` past their end.
struct Memory {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};
inline int read_memory(GifFileType* gif, GifByteType* out, int size) {
    Memory* m = static_cast<Memory*>(gif->UserData);
    // The request is cut to what is left: with 10 bytes, at = 8 and size = 4 it copies 2, and the
    // short count tells giflib the data has ended.
    const size_t n = std::min(size_t(size), m->bytes->size() - m->at);
    std::memcpy(out, m->bytes->data() + m->at, n);
    m->at += n;
    return int(n);
}
} // namespace detail

inline Animation read_gif(const std::vector<uint8_t>& bytes) {
    Animation a;
    detail::Memory memory{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&memory, detail::read_memory, &error);
    if (!gif) return a;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return a;
    }
    a.width = gif->SWidth;
    a.height = gif->SHeight;
    // The canvas starts black and lives across the loop, so pixels a frame leaves out keep what
    // earlier frames painted.
    std::vector<uint8_t> canvas(size_t(a.width) * size_t(a.height) * 3, 0);
    bool ok = true;
    for (int i = 0; i < gif->ImageCount && ok; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        // The loop count sits in the block after the NETSCAPE2.0 one, low byte first: bytes 1, 5,
        // 1 give 5 | 1 << 8 = 261. Stopping one short keeps `next` within the array.
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = image.ExtensionBlocks[e];
            const ExtensionBlock& next = image.ExtensionBlocks[e + 1];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 && next.Bytes[0] == 1)
                a.loop_count = next.Bytes[1] | next.Bytes[2] << 8;
        }
        GraphicsControlBlock gcb;
        gcb.DelayTime = 0;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        // A frame without a graphics control block keeps no delay and no transparent colour.
        DGifSavedExtensionToGCB(gif, i, &gcb);
        Frame f;
        const GifImageDesc& d = image.ImageDesc;
        f.left = d.Left, f.top = d.Top, f.width = d.Width, f.height = d.Height;
        f.delay = uint32_t(gcb.DelayTime);
        f.transparent = gcb.TransparentColor;
        f.local_colors = d.ColorMap != nullptr;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        // Checked before any pixel is painted, so that the writes below stay inside the canvas.
        if (!map || d.Left + d.Width > a.width || d.Top + d.Height > a.height) ok = false;
        for (int y = 0; ok && y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[size_t(y) * size_t(d.Width) + size_t(x)];
                // Comes before the range test, so a transparent index may lie beyond the colour
                // map.
                if (index == gcb.TransparentColor) continue;
                if (index >= map->ColorCount) {
                    ok = false;
                    break;
                }
                uint8_t* px = &canvas[(size_t(d.Top + y) * size_t(a.width) + size_t(d.Left + x)) * 3];
                px[0] = map->Colors[index].Red, px[1] = map->Colors[index].Green, px[2] = map->Colors[index].Blue;
            }
        f.rgb = canvas; // every frame is kept: the writer uses no other disposal
        a.frames.push_back(std::move(f));
    }
    DGifCloseFile(gif, &error);
    a.ok = ok;
    return a;
}

inline Animation read_webp(const std::vector<uint8_t>& bytes) {
    Animation a;
    // The decoder reads from these bytes without copying them, so `bytes` has to live until the
    // decoder is deleted.
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return a;
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return a;
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder, &info)) {
        WebPAnimDecoderDelete(decoder);
        return a;
    }
    a.width = int(info.canvas_width);
    a.height = int(info.canvas_height);
    a.loop_count = int(info.loop_count);
    int before = 0;
    bool ok = true;
    while (ok && WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* rgba = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &rgba, &timestamp)) {
            ok = false;
            break;
        }
        Frame f;
        // libwebp gives the time at which a frame ends, counted from the start: ends of 100 and
        // 250 give delays of 100 and 150.
        f.delay = uint32_t(timestamp - before);
        before = timestamp;
        const size_t pixels = size_t(a.width) * size_t(a.height);
        f.rgb.resize(pixels * 3);
        for (size_t i = 0; i < pixels; ++i) {
            if (rgba[4 * i + 3] != 255) ok = false; // every pixel of every frame is opaque
            // The decoder owns `rgba` and reuses it for the next frame, so the colours are copied
            // out here, without alpha.
            std::memcpy(&f.rgb[3 * i], &rgba[4 * i], 3);
        }
        a.frames.push_back(std::move(f));
    }
    WebPAnimDecoderDelete(decoder);
    a.ok = ok;
    return a;
}

} // namespace export_readers
