#include "tools/gif_writer.h"

#include <gif_lib.h>

#include "base/dac_colour.h"
#include "tools/gif_lzw.h"

#include <cstddef>
#include <cstring>

namespace {

ColorMapObject* make_map(const uint32_t* rgb) {
    GifColorType colors[256];
    for (int i = 0; i < 256; ++i)
        colors[i] = {GifByteType(rgb[i] >> 16), GifByteType(rgb[i] >> 8), GifByteType(rgb[i])};
    return GifMakeMapObject(256, colors);
}

} // namespace

// giflib does not stop at every failed write, so the first one ends all
// writing here and is remembered.
int GifWriter::write_to_sink(GifFileType* gif, const uint8_t* bytes, int size) {
    GifWriter* w = static_cast<GifWriter*>(gif->UserData);
    if (w->failed_ || !w->sink_(bytes, size_t(size))) {
        w->failed_ = true;
        return 0;
    }
    return size;
}

GifWriter::GifWriter(int width, int height, ByteSink sink, int scale)
    : GifWriter(picture_scale(width, height, scale, false), std::move(sink)) {}

GifWriter::GifWriter(const PictureScale& scale, ByteSink sink, int loops)
    : scale_(scale), width_(scale.width), height_(scale.height), loops_(loops), sink_(std::move(sink)),
      canvas_(size_t(scale.width) * size_t(scale.height)) {}

GifWriter::~GifWriter() {
    if (gif_) {
        int error = 0;
        failed_ = true; // a writer left unfinished writes nothing more
        EGifCloseFile(gif_, &error);
    }
    if (global_) GifFreeMapObject(global_);
}

bool GifWriter::start(const uint32_t* palette) {
    int error = 0;
    gif_ = EGifOpen(this, write_to_sink, &error);
    if (!gif_) return false;
    EGifSetGifVersion(gif_, true);
    std::memcpy(global_rgb_, palette, sizeof global_rgb_);
    global_ = make_map(global_rgb_);
    if (!global_ || EGifPutScreenDesc(gif_, scale_.frame_width(), scale_.frame_height, 8, 0, global_) != GIF_OK)
        return false;
    // Without the loop block the animation plays once; its count is the
    // plays after the first, 0 for ever.
    if (loops_ == 1) return true;
    const int again = loops_ == 0 ? 0 : loops_ - 1;
    const uint8_t loop[3] = {1, uint8_t(again), uint8_t(again >> 8)};
    return EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif_, 3, loop) == GIF_OK &&
           EGifPutExtensionTrailer(gif_) == GIF_OK;
}

// One image of the stream (its descriptor, colour table and LZW data)
// coded into `out`, so that the candidates for a frame are each coded once
// and the smaller is written as it is.  The blocks are the ones giflib
// writes; the codes are ours, since its per-pixel hashing was most of an
// export's time.
bool GifWriter::code_image(const std::vector<uint8_t>& raster, const std::vector<uint8_t>* others, int w, int h,
                           int top, const ColorMapObject* local, std::vector<uint8_t>& out) {
    out.clear();
    const int n = scale_.scale;
    const unsigned width = unsigned(w * n), height = unsigned(scale_.first_row(top + h) - scale_.first_row(top));
    // 2Ch, left and top (put_frame's), width, height, flags
    const uint8_t descriptor[10] = {0x2C, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                                    uint8_t(height >> 8), uint8_t(local ? 0x80 | (local->BitsPerPixel - 1) : 0)};
    // sized first and copied into: GCC 12 misreads an insert of a small array
    // into an empty vector as an overflow
    const size_t colours = local ? size_t(local->ColorCount) : 0;
    out.resize(sizeof descriptor + 3 * colours);
    std::memcpy(out.data(), descriptor, sizeof descriptor);
    for (size_t i = 0; i < colours; ++i) {
        const GifColorType& c = local->Colors[i];
        uint8_t* to = &out[sizeof descriptor + 3 * i];
        to[0] = c.Red, to[1] = c.Green, to[2] = c.Blue;
    }
    GifLzw lzw(out);
    if (n == 1 && scale_.rows_even()) {
        if (others) lzw.add_choosing(raster.data(), others->data(), size_t(w) * size_t(h));
        else lzw.add(raster.data(), size_t(w) * size_t(h));
    } else {
        // each row widened once, then given as often as the frame shows it
        const size_t width_out = size_t(w) * size_t(n);
        line_.resize(width_out * 2);
        uint8_t* line = line_.data();
        uint8_t* other_line = line + width_out;
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = &raster[size_t(y) * size_t(w)];
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < n; ++k) line[size_t(x) * size_t(n) + size_t(k)] = row[x];
            if (others) {
                const uint8_t* other_row = &(*others)[size_t(y) * size_t(w)];
                for (int x = 0; x < w; ++x)
                    for (int k = 0; k < n; ++k) other_line[size_t(x) * size_t(n) + size_t(k)] = other_row[x];
            }
            for (int k = scale_.rows_of(top + y); k > 0; --k) {
                if (others) lzw.add_choosing(line, other_line, width_out);
                else lzw.add(line, width_out);
            }
        }
    }
    lzw.finish();
    return true;
}

bool GifWriter::put_frame(int left, int top, std::vector<uint8_t>& image, int transparent, uint16_t delay) {
    GraphicsControlBlock gcb;
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = delay;
    gcb.TransparentColor = transparent;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&gcb, extension);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, int(length), extension) != GIF_OK || failed_) return false;
    // the image descriptor's place on the screen: 2Ch, left, top, ...
    const unsigned x = unsigned(left * scale_.scale), y = unsigned(scale_.first_row(top));
    image[1] = uint8_t(x);
    image[2] = uint8_t(x >> 8);
    image[3] = uint8_t(y);
    image[4] = uint8_t(y >> 8);
    if (!sink_(image.data(), image.size())) failed_ = true;
    return !failed_;
}

bool GifWriter::add_frame(const uint8_t* indices, const uint8_t* dac, uint16_t delay) {
    if (failed_ || finished_) return false;
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = uint32_t(base::dac_to_8bit(dac[3 * i])) << 16 | uint32_t(base::dac_to_8bit(dac[3 * i + 1])) << 8 |
                     base::dac_to_8bit(dac[3 * i + 2]);
    const bool ok = gif_ ? add_change(indices, palette, delay) : add_first(indices, palette, delay);
    if (!ok) return !(failed_ = true);
    std::memcpy(last_indices_.data(), indices, size_t(width_) * size_t(height_));
    std::memcpy(last_palette_, palette, sizeof last_palette_);
    return true;
}

// The screen, its palette as the global colour table, and the whole first
// picture.
bool GifWriter::add_first(const uint8_t* indices, const uint32_t* palette, uint16_t delay) {
    if (!start(palette)) return false;
    const size_t pixels = size_t(width_) * size_t(height_);
    for (size_t i = 0; i < pixels; ++i) canvas_[i] = palette[indices[i]];
    last_indices_.resize(pixels);
    std::vector<uint8_t> raster(indices, indices + pixels);
    return !failed_ && code_image(raster, nullptr, width_, height_, 0, nullptr, coded_[0]) &&
           put_frame(0, 0, coded_[0], NO_TRANSPARENT_COLOR, delay);
}

// The rectangle around every pixel whose colour changes; one pixel when
// nothing does, which still carries the delay.
GifWriter::Rect GifWriter::changed_rectangle(const uint8_t* indices, const uint32_t* palette) const {
    // Looking up every pixel's colour was a quarter of an export; a line
    // that kept its indices under the same palette is passed over whole.
    const bool palette_stayed = std::memcmp(palette, last_palette_, sizeof last_palette_) == 0;
    int x0 = width_, y0 = height_, x1 = -1, y1 = -1;
    for (int y = 0; y < height_; ++y) {
        const size_t row = size_t(y) * size_t(width_);
        if (palette_stayed && std::memcmp(indices + row, last_indices_.data() + row, size_t(width_)) == 0) continue;
        for (int x = 0; x < width_; ++x) {
            if (palette[indices[row + size_t(x)]] == canvas_[row + size_t(x)]) continue;
            if (x < x0) x0 = x;
            if (x > x1) x1 = x;
            if (y < y0) y0 = y;
            y1 = y;
        }
    }
    if (x1 < 0) return {0, 0, 1, 1};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The rectangle that changed, coded opaque or with its unchanged pixels
// transparent, whichever is smaller; the canvas then shows it.
bool GifWriter::add_change(const uint8_t* indices, const uint32_t* palette, uint16_t delay) {
    const Rect r = changed_rectangle(indices, palette);
    const size_t area = size_t(r.w) * size_t(r.h);
    opaque_.resize(area);
    unchanged_.resize(area);
    bool used[256] = {};
    size_t unchanged = 0;
    // one look at every pixel of the rectangle: its index, whether it shows
    // what the canvas shows, and the canvas as it will show it
    for (int y = 0; y < r.h; ++y) {
        const size_t row = size_t(r.y + y) * size_t(width_) + size_t(r.x);
        uint8_t* to = &opaque_[size_t(y) * size_t(r.w)];
        uint8_t* same = &unchanged_[size_t(y) * size_t(r.w)];
        std::memcpy(to, indices + row, size_t(r.w));
        for (int x = 0; x < r.w; ++x) {
            const uint32_t colour = palette[to[x]];
            uint32_t& shown = canvas_[row + size_t(x)];
            same[x] = colour == shown;
            unchanged += same[x];
            if (!same[x]) used[to[x]] = true, shown = colour;
        }
    }
    int transparent = NO_TRANSPARENT_COLOR;
    for (int i = 0; unchanged && i < 256 && transparent == NO_TRANSPARENT_COLOR; ++i)
        if (!used[i]) transparent = i;

    const bool same_palette = std::memcmp(palette, global_rgb_, sizeof global_rgb_) == 0;
    ColorMapObject* local = same_palette ? nullptr : make_map(palette);
    if (!same_palette && !local) return false;
    std::vector<uint8_t>* chosen = nullptr;
    bool ok = code_smaller(r, unchanged, local, transparent, chosen);
    ok = ok && put_frame(r.x, r.y, *chosen, transparent, delay);
    if (local) GifFreeMapObject(local);
    return ok;
}

// Each candidate is coded once, and the smaller goes out as it was coded;
// `transparent` is left as the chosen image uses it.  With transparency,
// an unchanged pixel is the transparent index or its own, whichever
// continues the code's string.
bool GifWriter::code_smaller(const Rect& r, size_t unchanged, const ColorMapObject* local, int& transparent,
                             std::vector<uint8_t>*& chosen) {
    chosen = &coded_[0];
    if (transparent == NO_TRANSPARENT_COLOR) return code_image(opaque_, nullptr, r.w, r.h, r.y, local, coded_[0]);
    const size_t area = size_t(r.w) * size_t(r.h);
    masked_.resize(area);
    for (size_t i = 0; i < area; ++i) masked_[i] = unchanged_[i] ? uint8_t(transparent) : opaque_[i];
    if (!code_image(masked_, &opaque_, r.w, r.h, r.y, local, coded_[1])) return false;
    chosen = &coded_[1];
    // most of the rectangle unchanged: transparency wins without asking
    if (unchanged * 10 >= area * 9) return true;
    if (!code_image(opaque_, nullptr, r.w, r.h, r.y, local, coded_[0])) return false;
    if (coded_[1].size() >= coded_[0].size()) {
        chosen = &coded_[0];
        transparent = NO_TRANSPARENT_COLOR;
    }
    return true;
}

bool GifWriter::finish() {
    if (finished_) return !failed_;
    finished_ = true;
    if (!gif_) {
        failed_ = true; // a GIF needs one frame at least
        return false;
    }
    int error = 0;
    if (EGifCloseFile(gif_, &error) != GIF_OK) failed_ = true;
    gif_ = nullptr;
    return !failed_;
}
