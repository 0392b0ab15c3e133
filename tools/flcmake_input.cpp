/*
 * Turns picture files into the list of indexed pictures that build_file takes. Each reader decodes
 * one file, flattens colour pictures over black and passes every picture to add_picture, which
 * checks the size and gives colours their palette entries. The shared state is the caller's Input:
 * the first picture fixes the size, and its ColourSlots carry the palette on from one picture to
 * the next, so the order of the calls decides which entry a colour gets. When a reader returns
 * false partway through an animation, the frames added before that stay in the Input.
 */
#include "tools/flcmake_input.h"

#include <gif_lib.h>
#include <png.h>
#include <webp/demux.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace flcmake {

// Reads up to 12 bytes and compares them with the signatures; n guards each test, so a file
// shorter than a signature falls through to unknown. Only a file that cannot be opened is
// unreadable: an empty one is unknown.
InputKind input_kind(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return InputKind::unreadable;
    unsigned char head[12] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    static const unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 8 && std::memcmp(head, png_signature, 8) == 0) return InputKind::png;
    if (n >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) return InputKind::gif;
    // A RIFF file may hold sound or video too, so the form name at byte 8 has to match as well;
    // bytes 4 to 7 are the file's length and are passed over.
    if (n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) return InputKind::webp;
    return InputKind::unknown;
}

// ---- colours to palette entries ---------------------------------------------

namespace {
// Packs a colour as 0xRRGGBB. The top byte stays 0, which assign relies on for a start value that
// no colour can equal.
uint32_t colour_at(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
} // namespace

// Works in two passes over the picture's distinct colours: first those that already have an entry
// keep it, then the rest are given one. With more than 256 colours it returns before any member
// changes, so the slots still fit the picture before.
bool ColourSlots::assign(const std::vector<uint8_t>& rgb, Picture& out, size_t& colours) {
    const size_t count = rgb.size() / 3;
    std::unordered_map<uint32_t, int> index_of; // colour -> entry in this picture (-1: not given one yet)
    std::vector<uint32_t> order;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t c = colour_at(&rgb[3 * i]);
        // emplace succeeds only the first time a colour is met, so order lists each colour once,
        // in the order of the pixels. Going through order and not the map keeps the result the
        // same from run to run.
        if (index_of.emplace(c, -1).second) order.push_back(c);
    }
    colours = order.size();
    if (colours > 256) return false;
    ++picture_;
    // Entries the present picture needs. They must all be marked for kept colours before any new
    // colour looks for a place, or a new colour could take an entry that a later one still holds.
    std::array<bool, 256> used{};
    for (uint32_t c : order) {
        auto kept = slot_of_.find(c);
        if (kept == slot_of_.end()) continue;
        index_of[c] = kept->second;
        used[size_t(kept->second)] = true;
    }
    for (uint32_t c : order) {
        if (index_of[c] >= 0) continue;
        int slot = -1;
        // The lowest entry never taken comes first. When all are taken, the one whose last picture
        // is oldest goes, the lowest index winning a tie. There is always one to find: at most 256
        // distinct colours hold distinct entries, so while a colour is still waiting, some entry
        // is not in used.
        for (int s = 0; s < 256 && slot < 0; ++s)
            if (!taken_[size_t(s)]) slot = s;
        if (slot < 0)
            for (int s = 0; s < 256; ++s)
                if (!used[size_t(s)] && (slot < 0 || last_used_[size_t(s)] < last_used_[size_t(slot)])) slot = s;
        // a colour that had this entry loses it
        const uint32_t old = colour_at(&palette_[size_t(3 * slot)]);
        auto holder = slot_of_.find(old);
        // The colour loses its mapping only if it points at this very entry. After take_over a
        // palette may hold one colour twice, say at 5 and 9, with the map naming 5; overwriting 9
        // must leave that mapping alone.
        if (taken_[size_t(slot)] && holder != slot_of_.end() && holder->second == slot) slot_of_.erase(holder);
        palette_[size_t(3 * slot)] = uint8_t(c >> 16);
        palette_[size_t(3 * slot + 1)] = uint8_t(c >> 8);
        palette_[size_t(3 * slot + 2)] = uint8_t(c);
        taken_[size_t(slot)] = true;
        used[size_t(slot)] = true;
        slot_of_[c] = slot;
        index_of[c] = slot;
    }
    for (size_t s = 0; s < 256; ++s)
        if (used[s]) last_used_[s] = picture_;
    // The whole palette goes out, entries of earlier pictures included, so that entries this
    // picture does not use show up as unchanged against the picture before.
    out.palette = palette_;
    out.pixels.resize(count);
    // Neighbouring pixels are often of one colour, so the last lookup is kept. The start value has
    // its top byte set and thus differs from whatever colour comes first.
    uint32_t last_colour = 0xFFFFFFFF;
    uint8_t last_index = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t c = colour_at(&rgb[3 * i]);
        if (c != last_colour) {
            last_colour = c;
            last_index = uint8_t(index_of[c]);
        }
        out.pixels[i] = last_index;
    }
    return true;
}

// Needs the full 768 components. All entries count as taken and as last used now, so the old
// mappings are dropped, and a later picture in colours finds its matches here or replaces entries
// that it does not use itself, from the lowest up.
void ColourSlots::take_over(const std::vector<uint8_t>& palette) {
    palette_ = palette;
    slot_of_.clear();
    ++picture_;
    // Going down from 255 lets lower entries overwrite higher ones in the map: with black at 0 and
    // 40, black ends up at 0.
    for (int s = 255; s >= 0; --s) {
        slot_of_[colour_at(&palette_[size_t(3 * s)])] = s; // the first entry of a colour wins
        taken_[size_t(s)] = true;
        last_used_[size_t(s)] = picture_;
    }
}

namespace {

// A picture joins the others: the same size, its colours as entries.
bool add_picture(const std::string& what, int width, int height, std::vector<uint8_t>* rgb, Picture* indexed,
                 Input& input, std::string& why) {
    // Exactly one of rgb and indexed is given, the other being null. The first picture sets the
    // size that later ones must match.
    if (input.pictures.empty()) {
        input.width = width;
        input.height = height;
    } else if (width != input.width || height != input.height) {
        why = what + " is " + std::to_string(width) + " x " + std::to_string(height) + ", the pictures before it " +
              std::to_string(input.width) + " x " + std::to_string(input.height) +
              "; every picture of an animation has one size";
        return false;
    }
    Picture picture;
    if (indexed) {
        picture = std::move(*indexed);
        // Indexed pictures keep their own indices and palette order. The slots still learn the
        // palette, so that a colour picture after this one continues from it.
        input.slots.take_over(picture.palette);
    } else {
        size_t colours = 0;
        if (!input.slots.assign(*rgb, picture, colours)) {
            why = what + " has " + std::to_string(colours) + " colours; a FLIC picture has at most 256";
            return false;
        }
    }
    input.pictures.push_back(std::move(picture));
    return true;
}

// Straight alpha over black, as the page behind a transparent pixel is not
// part of the animation.
std::vector<uint8_t> over_black(const uint8_t* rgba, size_t pixels) {
    std::vector<uint8_t> rgb(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        const unsigned a = rgba[4 * i + 3];
        // Adding 127 before the division rounds to the nearest value: 200 at alpha 130 is 26000 /
        // 255 = 101.96, and 26127 / 255 gives 102. Alpha 255 leaves a component as it is, alpha 0
        // makes it 0.
        for (int c = 0; c < 3; ++c) rgb[3 * i + size_t(c)] = uint8_t((rgba[4 * i + size_t(c)] * a + 127) / 255);
    }
    return rgb;
}

std::string too_large(const std::string& path, unsigned long w, unsigned long h) {
    return path + " is " + std::to_string(w) + " x " + std::to_string(h) + "; a FLIC picture is at most " +
           std::to_string(MAX_SIDE) + " x " + std::to_string(MAX_SIDE);
}

// ---- PNG ---------------------------------------------------------------------

struct PngRead {
    std::FILE* file = nullptr;
    png_uint_32 width = 0, height = 0;
    bool indexed = false;
    std::vector<uint8_t> data; // indices, or RGBA
    std::vector<png_bytep> rows;
    // Starts as 768 zeros, so entries beyond a shorter PLTE are black and the palette always has
    // the length that take_over and the chunk functions index.
    std::vector<uint8_t> palette = std::vector<uint8_t>(768, 0);
    char error[200] = "";
};

// libpng requires that an error handler does not return, hence the jump back to the setjmp in
// read_png_rows. The message is copied first, cut to the buffer, because it may not outlive the
// jump.
void png_failed(png_structp png, png_const_charp message) {
    auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
    std::snprintf(r->error, sizeof r->error, "%s", message);
    png_longjmp(png, 1);
}
// An empty handler keeps libpng from printing its warnings to stderr.
void png_warned(png_structp, png_const_charp) {}

// Everything that outlives a longjmp lives in `r`.
bool read_png_rows(PngRead* r) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, png_failed, png_warned);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // Errors in the libpng calls below come back here with a nonzero value, and one clean-up
    // serves them all. The test of info comes first, so no jump target is set when its creation
    // failed; both pointers are set before setjmp and not changed until they are destroyed, so
    // their values still hold after a jump.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Makes libpng report errors it can recover from as warnings, which png_warned drops, so
    // slightly damaged files still load.
    png_set_benign_errors(png, 1);
    png_init_io(png, r->file);
    png_read_info(png, info);
    int depth = 0, type = 0;
    png_get_IHDR(png, info, &r->width, &r->height, &depth, &type, nullptr, nullptr, nullptr);
    // Tested before the pixel buffer is allocated. read_png compares the text "too large" to build
    // its own message from the width and height already stored, so the two strings must stay the
    // same.
    if (r->width > png_uint_32(MAX_SIDE) || r->height > png_uint_32(MAX_SIDE)) png_error(png, "too large");
    r->indexed = type == PNG_COLOR_TYPE_PALETTE;
    if (r->indexed) {
        // Spreads indices of 1, 2 or 4 bits to one byte a pixel, the form Picture::pixels has.
        png_set_packing(png);
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count))
            for (int i = 0; i < count && i < 256; ++i) {
                r->palette[size_t(3 * i)] = entries[i].red;
                r->palette[size_t(3 * i + 1)] = entries[i].green;
                r->palette[size_t(3 * i + 2)] = entries[i].blue;
            }
    } else {
        // These four bring all other colour types to 8-bit RGBA for over_black: small grey depths
        // widened and tRNS turned into alpha, 16 bits cut to 8, grey to RGB, and an opaque alpha
        // byte where there is none.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    // Must follow the transformations above and precede png_get_rowbytes, which then gives the
    // length of a row as it will be delivered, not as it is stored.
    png_read_update_info(png, info);
    const size_t row_bytes = png_get_rowbytes(png, info);
    r->data.resize(row_bytes * r->height);
    r->rows.resize(r->height);
    // The row pointers are taken after data has its final size; a later resize would leave them
    // dangling.
    for (png_uint_32 y = 0; y < r->height; ++y) r->rows[y] = r->data.data() + y * row_bytes;
    png_read_image(png, r->rows.data());
    // Reads on to the end of the file, so a file cut off after its pixels still counts as an
    // error.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

bool read_png(const std::string& path, Input& input, std::string& why) {
    PngRead r;
    r.file = std::fopen(path.c_str(), "rb");
    if (!r.file) {
        why = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool ok = read_png_rows(&r);
    // The file is closed here for success and failure alike, as libpng does not close a file given
    // through png_init_io.
    std::fclose(r.file);
    if (!ok) {
        if (std::strcmp(r.error, "too large") == 0) why = too_large(path, r.width, r.height);
        else why = "cannot read the PNG picture " + path + (r.error[0] ? std::string(": ") + r.error : "");
        return false;
    }
    const size_t pixels = size_t(r.width) * r.height;
    if (r.indexed) {
        Picture picture;
        picture.pixels = std::move(r.data);
        picture.palette = r.palette;
        return add_picture(path, int(r.width), int(r.height), nullptr, &picture, input, why);
    }
    std::vector<uint8_t> rgb = over_black(r.data.data(), pixels);
    return add_picture(path, int(r.width), int(r.height), &rgb, nullptr, input, why);
}

// ---- GIF ---------------------------------------------------------------------

namespace {

// Browsers show a frame of no time, or of one hundredth, for ten hundredths.
uint32_t shown_ms(uint32_t ms) { return ms <= 10 ? 100 : ms; }

} // namespace

// Composes the frames on one canvas as a browser does: for each frame save if needed, paint, add a
// copy as a picture, then dispose. The order matters, since disposal prepares the canvas for the
// next frame and must not show in this one.
bool read_gif(const std::string& path, Input& input, std::string& why) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) {
        why = "cannot read the GIF picture " + path + ": " + GifErrorString(error);
        return false;
    }
    // Closes the GIF on every way out of the function, the early returns included.
    struct Closer {
        GifFileType* g;
        ~Closer() {
            int e = 0;
            DGifCloseFile(g, &e);
        }
    } closer{gif};
    if (DGifSlurp(gif) != GIF_OK) {
        why = "cannot read the GIF picture " + path + ": " + GifErrorString(gif->Error);
        return false;
    }
    const int w = gif->SWidth, h = gif->SHeight;
    if (w <= 0 || h <= 0 || gif->ImageCount <= 0) {
        why = path + " holds no picture";
        return false;
    }
    // canvas: RGBA, transparent until a frame paints it
    std::vector<uint8_t> canvas(size_t(w) * size_t(h) * 4, 0), saved;
    for (int n = 0; n < gif->ImageCount; ++n) {
        const SavedImage& frame = gif->SavedImages[n];
        // These values stand for a frame without a graphics control extension: no pixel is
        // transparent, since no index equals NO_TRANSPARENT_COLOR, and the delay of 0 is later
        // shown as 100 ms.
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif, n, &gcb);
        // A frame's own colour table goes before the one of the whole file.
        const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
        const std::string what = path + " frame " + std::to_string(n + 1);
        if (!map) {
            why = what + " has no colour table";
            return false;
        }
        // The copy has to be made before this frame paints, as it is what the canvas returns to
        // afterwards.
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;
        const GifImageDesc& d = frame.ImageDesc;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int cx = d.Left + x, cy = d.Top + y;
                // A frame may reach past the logical screen; such pixels are dropped, or the
                // canvas index would run out of its buffer or into another row.
                if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
                const int index = frame.RasterBits[size_t(y) * size_t(d.Width) + size_t(x)];
                // Transparent pixels let the canvas show through, and indices outside the colour
                // table are treated alike.
                if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
                uint8_t* px = &canvas[(size_t(cy) * size_t(w) + size_t(cx)) * 4];
                px[0] = map->Colors[index].Red;
                px[1] = map->Colors[index].Green;
                px[2] = map->Colors[index].Blue;
                px[3] = 255;
            }
        std::vector<uint8_t> rgb = over_black(canvas.data(), size_t(w) * size_t(h));
        if (!add_picture(what, w, h, &rgb, nullptr, input, why)) return false;
        // GIF delays are in hundredths of a second: 4 becomes 40 ms. One delay is added for each
        // picture, after it was accepted, so both lists keep the same length.
        input.delays_ms.push_back(shown_ms(uint32_t(gcb.DelayTime) * 10));
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            // Clears the frame's rectangle, clipped to the canvas, to transparent rather than to
            // the file's background colour; over_black then shows it as black.
            for (int y = std::max(0, d.Top); y < std::min(h, d.Top + d.Height); ++y)
                for (int x = std::max(0, d.Left); x < std::min(w, d.Left + d.Width); ++x)
                    std::memset(&canvas[(size_t(y) * size_t(w) + size_t(x)) * 4], 0, 4);
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
            // The swap avoids a copy. What saved holds afterwards does not matter, as it is filled
            // again before its next use.
            canvas.swap(saved);
        }
    }
    return true;
}

// ---- WebP --------------------------------------------------------------------

bool read_webp(const std::string& path, Input& input, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened has its fail bit set without eof and ends here.
    if (!in.good() && !in.eof()) {
        why = "cannot read " + path;
        return false;
    }
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        why = "cannot read the WebP picture " + path;
        return false;
    }
    // MODE_RGBA has straight alpha, as over_black expects; with a premultiplied mode the alpha
    // would be applied twice.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // WebPData only points at bytes, which must stay unchanged as long as the decoder lives. The
    // closer is declared later and so destroyed earlier.
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) {
        why = "cannot read the WebP picture " + path;
        return false;
    }
    struct Closer {
        WebPAnimDecoder* d;
        ~Closer() { WebPAnimDecoderDelete(d); }
    } closer{decoder};
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder, &info)) {
        why = "cannot read the WebP picture " + path;
        return false;
    }
    const int w = int(info.canvas_width), h = int(info.canvas_height);
    // A WebP canvas side can exceed the 16 bits a FLIC header has for it, so it is tested here;
    // GIF sizes are 16 bits themselves.
    if (w > MAX_SIDE || h > MAX_SIDE) {
        why = too_large(path, info.canvas_width, info.canvas_height);
        return false;
    }
    int previous_end = 0;
    for (int n = 1; WebPAnimDecoderHasMoreFrames(decoder); ++n) {
        uint8_t* rgba = nullptr;
        int end = 0;
        if (!WebPAnimDecoderGetNext(decoder, &rgba, &end)) {
            why = "cannot read frame " + std::to_string(n) + " of the WebP picture " + path;
            return false;
        }
        // The frame buffer belongs to the decoder and is reused by the next call, so its pixels
        // are converted into a vector of their own at once.
        std::vector<uint8_t> rgb = over_black(rgba, size_t(w) * size_t(h));
        if (!add_picture(path + " frame " + std::to_string(n), w, h, &rgb, nullptr, input, why)) return false;
        // The decoder gives the time at which a frame ends, counted from the start: ends of 40 and
        // 120 mean delays of 40 and 80 ms.
        input.delays_ms.push_back(shown_ms(uint32_t(end - previous_end)));
        previous_end = end;
    }
    if (input.pictures.empty()) {
        why = path + " holds no picture";
        return false;
    }
    return true;
}

} // namespace flcmake
