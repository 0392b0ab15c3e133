// flcmake's three readers.  Each checks a picture's size against what a
// FLIC file holds and against the file's work budget from the header,
// before it allocates anything for the pictures, and composes one picture
// at a time: what is held is the pictures' indices, never the frames'
// colours.
#include <gif_lib.h>
#include <png.h>
#include <webp/demux.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "base/shown_name.h"
#include "tools/flcmake_input.h"

namespace flcmake {

namespace {

// Straight alpha over black, as the page behind a transparent pixel is not
// part of the animation.
std::vector<uint8_t> over_black(const uint8_t* rgba, size_t pixels) {
    // Alpha scales each colour and the 127 rounds to nearest: 200 at alpha 128 gives (25600 + 127)
    // / 255 = 100, alpha 255 leaves a colour unchanged and alpha 0 gives black.
    std::vector<uint8_t> rgb(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        const unsigned a = rgba[4 * i + 3];
        for (int c = 0; c < 3; ++c) rgb[3 * i + size_t(c)] = uint8_t((rgba[4 * i + size_t(c)] * a + 127) / 255);
    }
    return rgb;
}

// Browsers show a frame of no time, or of one hundredth, for ten hundredths.
uint32_t shown_ms(uint32_t ms) { return ms <= 10 ? 100 : ms; }

// ---- PNG ---------------------------------------------------------------------

struct PngRead {
    // A view only: the caller's bytes must outlive the read.
    std::span<const uint8_t> bytes;
    // Never passes bytes.size(), so the subtraction in png_from_memory cannot wrap.
    size_t at = 0;
    std::string shown;
    WorkBudget* budget = nullptr;
    bool check_sums = true;
    png_uint_32 width = 0, height = 0;
    bool indexed = false;
    std::vector<uint8_t> data; // indices, or RGBA
    std::vector<png_bytep> rows;
    std::vector<uint8_t> palette = std::vector<uint8_t>(768, 0);
    std::string refused; // a size or budget refusal, told as it is
    // A plain array, so that png_failed can fill it without allocating just before it jumps; a
    // longer message is cut to fit.
    char error[200] = "";
};

// libpng requires that its error handler does not return. The jump lands at the setjmp in
// read_png_rows and runs no destructors on the way, so the message has to be stored in `r` first.
void png_failed(png_structp png, png_const_charp message) {
    auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
    std::snprintf(r->error, sizeof r->error, "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}
// Replaces libpng's own handler, which would print to stderr. Benign errors, turned into warnings
// by read_png_rows, end here too and the picture is still read.
void png_warned(png_structp, png_const_charp) {}

// libpng takes a return from this function to mean that all n bytes were delivered, so a short
// file must leave through png_error, which does not return.
void png_from_memory(png_structp png, png_bytep out, size_t n) {
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    if (n > r->bytes.size() - r->at) png_error(png, "the file ends before its picture");
    std::memcpy(out, r->bytes.data() + r->at, n);
    r->at += n;
}

// Everything that outlives a longjmp lives in `r`.
bool read_png_rows(PngRead* r) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, png_failed, png_warned);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // An error in any later libpng call comes back here with a nonzero value, so this one branch
    // cleans up for all of them. png and info are set before the setjmp and not changed after it,
    // which keeps their values good after the jump.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_benign_errors(png, 1);
    // Chunks whose check sum is wrong are then used as they are, without a warning.
    if (!r->check_sums) png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    // every size reaches our own check, whose message says what a FLIC holds
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_read_fn(png, r, png_from_memory);
    png_read_info(png, info);
    int depth = 0, type = 0;
    png_get_IHDR(png, info, &r->width, &r->height, &depth, &type, nullptr, nullptr, nullptr);
    // Only the header has been read here, and the rows are not yet allocated. The budget is asked
    // only once the size has passed. png_error serves just to reach the common cleanup; the reason
    // told to the user is the one in r->refused.
    if (!writable_size(r->shown, r->width, r->height, r->refused) ||
        !r->budget->take(uint64_t(r->width) * r->height, r->refused))
        png_error(png, "refused");
    r->indexed = type == PNG_COLOR_TYPE_PALETTE;
    if (r->indexed) {
        // Indices of 1, 2 or 4 bits are widened to a byte each, as a Picture wants one byte a
        // pixel: a row of 10 pixels at 2 bits grows from 3 bytes to 10.
        png_set_packing(png);
        png_colorp entries = nullptr;
        int count = 0;
        // Entries past the file's own count keep the zeros they started with, so the palette
        // always has its 768 bytes.
        if (png_get_PLTE(png, info, &entries, &count))
            for (int i = 0; i < count && i < 256; ++i) {
                r->palette[size_t(3 * i)] = entries[i].red;
                r->palette[size_t(3 * i + 1)] = entries[i].green;
                r->palette[size_t(3 * i + 2)] = entries[i].blue;
            }
    } else {
        // Whatever the colour type and depth, these four steps together give 8-bit RGBA, the
        // layout over_black reads. Grey becomes RGB, a transparent colour becomes alpha, and the
        // filler adds an opaque 255 only where there is no alpha yet.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    // Must follow every transformation above: only after it does png_get_rowbytes give the length
    // of the converted rows, by which the buffer is sized.
    png_read_update_info(png, info);
    const size_t row_bytes = png_get_rowbytes(png, info);
    r->data.resize(row_bytes * r->height);
    r->rows.resize(r->height);
    // These pointers lead into r->data, which must not be resized until the picture is read.
    for (png_uint_32 y = 0; y < r->height; ++y) r->rows[y] = r->data.data() + y * row_bytes;
    png_read_image(png, r->rows.data());
    // Reads on to the end chunk, so a file cut off after its last pixel still fails as a whole.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

// Decodes the whole picture into `r` before it hands anything to add_picture, so a file that fails
// to decode adds no picture. An indexed picture goes on with its own palette, any other as RGB
// over black.
bool read_png_bytes(const std::string& name, std::span<const uint8_t> bytes, Input& input, std::string& why) {
    PngRead r;
    r.bytes = bytes;
    r.shown = base::shown_name(name);
    WorkBudget budget(r.shown, bytes.size(), input.work_floor);
    r.budget = &budget;
    r.check_sums = input.png_check_sums;
    if (!read_png_rows(&r)) {
        // The refusal comes first, since the png_error that ended the read has left its
        // placeholder text in r.error as well.
        if (!r.refused.empty()) why = r.refused;
        else why = "cannot read the PNG picture " + r.shown + (r.error[0] ? std::string(": ") + r.error : "");
        return false;
    }
    const size_t pixels = size_t(r.width) * r.height;
    if (r.indexed) {
        Picture picture;
        picture.pixels = std::move(r.data);
        picture.palette = r.palette;
        return add_picture(r.shown, int(r.width), int(r.height), nullptr, &picture, input, why);
    }
    std::vector<uint8_t> rgb = over_black(r.data.data(), pixels);
    r.data = {};
    return add_picture(r.shown, int(r.width), int(r.height), &rgb, nullptr, input, why);
}

// ---- GIF ---------------------------------------------------------------------

namespace {

// GifErrorString gives null for a code it does not know; the number is then shown instead.
std::string gif_error(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "error " + std::to_string(code);
}

// giflib keeps a pointer to this as UserData, so it must stay in place until the file is closed.
struct GifSource {
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

int gif_from_memory(GifFileType* gif, GifByteType* out, int n) {
    auto* s = static_cast<GifSource*>(gif->UserData);
    // At the end of the bytes this returns a short count, down to 0, and giflib itself turns that
    // into a read error.
    const size_t k = std::min(size_t(std::max(n, 0)), s->bytes.size() - s->at);
    std::memcpy(out, s->bytes.data() + s->at, k);
    s->at += k;
    return int(k);
}

GifFileType* open_gif(GifSource& source, const std::string& shown, std::string& why) {
    int error = 0;
    // DGifOpen already reads the header and screen size through gif_from_memory, so the source
    // must be ready before the call.
    GifFileType* gif = DGifOpen(&source, gif_from_memory, &error);
    if (!gif) why = "cannot read the GIF picture " + shown + ": " + gif_error(error);
    return gif;
}

// Declare it after the GifSource, so that it is destroyed first and the file is closed while its
// source still exists.
struct GifCloser {
    GifFileType* g;
    ~GifCloser() {
        int e = 0;
        DGifCloseFile(g, &e);
    }
};

// A frame's compressed data passed over, undecoded.
bool skip_gif_raster(GifFileType* gif) {
    int code_size = 0;
    GifByteType* block = nullptr;
    // giflib hands out the data block by block, and a null block marks the end. All blocks must be
    // taken, or the next record would be looked for in the middle of this one.
    if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) return false;
    while (block)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
    return true;
}

// The pixels a GIF asks to have composed, from its frames' descriptors
// alone: the screen, and every frame's own area and the screen it is shown
// on.  A file
// whose end is damaged counts what comes before; its composition then
// says what is wrong.
uint64_t gif_work(GifFileType* gif) {
    // For a 100 x 50 screen with two frames of 10 x 10 this comes to 5000 + 2 * (100 + 5000) =
    // 15200. The screen counts again for each frame because even a tiny frame has the whole canvas
    // converted and added.
    const uint64_t screen = uint64_t(std::max(gif->SWidth, 0)) * uint64_t(std::max(gif->SHeight, 0));
    uint64_t work = screen; // the screen is made before the first frame
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE) return work;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return work;
            while (block)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return work;
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) return work;
            work += uint64_t(gif->Image.Width) * uint64_t(gif->Image.Height) + screen;
            if (!skip_gif_raster(gif)) return work;
        }
    }
}

// One GIF, frame by frame: the screen as the browser keeps it, each frame
// painted on it and disposed of after it is shown.
class GifComposer {
  public:
    GifComposer(GifFileType* gif, const std::string& shown, Input& input) : gif_(gif), shown_(shown), input_(input) {}

    bool read(std::string& why) {
        w_ = gif_->SWidth;
        h_ = gif_->SHeight;
        if (w_ <= 0 || h_ <= 0) {
            why = shown_ + " has a screen of " + std::to_string(w_) + " x " + std::to_string(h_) +
                  " and so holds no picture";
            return false;
        }
        if (!writable_size(shown_, uint64_t(w_), uint64_t(h_), why)) return false;
        // Allocated only after writable_size has accepted the screen.
        canvas_.assign(area() * 4, 0); // transparent until a frame paints it
        for (;;) {
            // Here a damaged record fails the read, where gif_work merely stops counting.
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return failed(why);
            if (type == TERMINATE_RECORD_TYPE) break;
            if (type == EXTENSION_RECORD_TYPE) {
                if (!extension(why)) return false;
            } else if (type == IMAGE_DESC_RECORD_TYPE) {
                if (!frame(why)) return false;
            }
        }
        if (frames_ == 0) {
            why = shown_ + " holds no picture";
            return false;
        }
        return true;
    }

  private:
    uint64_t area() const { return uint64_t(w_) * uint64_t(h_); }

    bool failed(std::string& why) {
        why = "cannot read the GIF picture " + shown_ + ": " + gif_error(gif_->Error);
        return false;
    }

    bool extension(std::string& why) {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return failed(why);
        // block[0] is the block's length and the data follows it. The values wait in gcb_ for the
        // next frame, which uses them and then resets them.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
            DGifExtensionToGCB(block[0], block + 1, &gcb_);
        while (block) {
            if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return failed(why);
        }
        return true;
    }

    bool frame(std::string& why) {
        if (DGifGetImageDesc(gif_) == GIF_ERROR) return failed(why);
        const GifImageDesc d = gif_->Image;
        ++frames_;
        const std::string what = shown_ + " frame " + std::to_string(frames_);
        // A frame's own table goes before the one for the whole file.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif_->SColorMap;
        if (!map) {
            why = what + " has no colour table";
            return false;
        }
        // Has to be taken before the frame is painted, and is copied only for frames that ask for
        // it.
        if (gcb_.DisposalMode == DISPOSE_PREVIOUS) saved_ = canvas_;
        // A frame with no area paints nothing but is still a picture with its own time, and its
        // data must still be passed over to reach the next record.
        if (d.Width > 0 && d.Height > 0) {
            if (!paint(d, map, why)) return false;
        } else if (!skip_raster(why)) {
            return false;
        }
        // A flattened copy is handed on; the canvas itself keeps its alpha for the frames still to
        // come.
        std::vector<uint8_t> rgb = over_black(canvas_.data(), size_t(area()));
        if (!add_picture(what, w_, h_, &rgb, nullptr, input_, why)) return false;
        // GIF times are in hundredths of a second: 7 becomes 70 ms, while 0 and 1 become 100 ms.
        // Pushed only after add_picture has succeeded, so that no refused picture leaves a time
        // behind.
        input_.delays_ms.push_back(shown_ms(uint32_t(gcb_.DelayTime) * 10));
        input_.delay_unit_ms = 10;
        // Disposal comes after the picture is added, as it shapes only what the next frame is
        // painted on. The area is cleared to transparent and clipped to the screen: a frame 20
        // wide at column 90 of a 100-wide screen clears columns 90 to 99.
        if (gcb_.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = std::max(0, d.Top); y < std::min(h_, d.Top + d.Height); ++y)
                for (int x = std::max(0, d.Left); x < std::min(w_, d.Left + d.Width); ++x)
                    std::memset(&canvas_[(size_t(y) * size_t(w_) + size_t(x)) * 4], 0, 4);
        } else if (gcb_.DisposalMode == DISPOSE_PREVIOUS) {
            // The swap restores the old canvas without a copy; what is left in saved_ is
            // overwritten before it is used again.
            canvas_.swap(saved_);
        }
        // A control block holds for one frame only. Without this, a frame that has none would
        // inherit the last one's transparent colour, delay and disposal.
        gcb_ = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        return true;
    }

    bool skip_raster(std::string& why) { return skip_gif_raster(gif_) || failed(why); }

    bool paint(const GifImageDesc& d, const ColorMapObject* map, std::string& why) {
        std::vector<GifPixelType> line(size_t(d.Width));
        // an interlaced frame's rows come in four passes
        static const int first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        const int passes = d.Interlace ? 4 : 1;
        // Lines arrive in pass order: for 10 rows, 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7
        // and 9.
        for (int pass = 0; pass < passes; ++pass)
            for (int y = d.Interlace ? first[pass] : 0; y < d.Height; y += d.Interlace ? step[pass] : 1) {
                // Each line is decoded even when it falls outside the screen, since the data is
                // one stream and the lines after it depend on its being read.
                if (DGifGetLine(gif_, line.data(), d.Width) == GIF_ERROR) return failed(why);
                const int cy = d.Top + y;
                if (cy < 0 || cy >= h_) continue;
                for (int x = 0; x < d.Width; ++x) {
                    const int cx = d.Left + x;
                    const int index = line[size_t(x)];
                    // A skipped pixel keeps what earlier frames left there. That goes for the
                    // transparent index and for an index beyond the colour table.
                    if (cx < 0 || cx >= w_ || index == gcb_.TransparentColor || index >= map->ColorCount) continue;
                    uint8_t* px = &canvas_[(size_t(cy) * size_t(w_) + size_t(cx)) * 4];
                    px[0] = map->Colors[index].Red;
                    px[1] = map->Colors[index].Green;
                    px[2] = map->Colors[index].Blue;
                    px[3] = 255;
                }
            }
        return true;
    }

    GifFileType* gif_;
    // A reference, not a copy: the caller's string must outlive the composer.
    const std::string& shown_;
    Input& input_;
    int w_ = 0, h_ = 0;
    int frames_ = 0;
    std::vector<uint8_t> canvas_, saved_;
    GraphicsControlBlock gcb_{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
};

} // namespace

// Goes through the file twice, as giflib reads only forwards: once to add up the work without
// decoding, then from a fresh source to compose. The inner scope closes the first reader before
// the second opens.
bool read_gif_bytes(const std::string& name, std::span<const uint8_t> bytes, Input& input, std::string& why) {
    const std::string shown = base::shown_name(name);
    {
        GifSource source{bytes, 0};
        GifFileType* gif = open_gif(source, shown, why);
        if (!gif) return false;
        GifCloser closer{gif};
        // A screen without area is let through here, and GifComposer::read gives the message for
        // it.
        if (gif->SWidth > 0 && gif->SHeight > 0 &&
            !writable_size(shown, uint64_t(gif->SWidth), uint64_t(gif->SHeight), why))
            return false;
        WorkBudget budget(shown, bytes.size(), input.work_floor);
        if (!budget.take(gif_work(gif), why)) return false;
    }
    GifSource source{bytes, 0};
    GifFileType* gif = open_gif(source, shown, why);
    if (!gif) return false;
    GifCloser closer{gif};
    GifComposer composer(gif, shown, input);
    return composer.read(why);
}

// ---- WebP --------------------------------------------------------------------

bool read_webp_bytes(const std::string& name, std::span<const uint8_t> bytes, Input& input, std::string& why) {
    const std::string shown = base::shown_name(name);
    WebPData data{bytes.data(), bytes.size()};
    // The canvas and the frame count from the header, before the decoder
    // allocates its two canvases.
    {
        WebPDemuxer* demux = WebPDemux(&data);
        if (!demux) {
            why = "cannot read the WebP picture " + shown;
            return false;
        }
        const uint64_t w = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH), h = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
        const uint64_t frames = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
        // Released before the checks, so their early returns have nothing to free.
        WebPDemuxDelete(demux);
        if (!writable_size(shown, w, h, why)) return false;
        WorkBudget budget(shown, bytes.size(), input.work_floor);
        // A picture of 320 x 200 with 10 frames asks for 640000 pixels. A count of 0 is still
        // charged as one frame.
        if (!budget.take(w * h * std::max<uint64_t>(frames, 1), why)) return false;
    }
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        why = "cannot read the WebP picture " + shown;
        return false;
    }
    // Straight alpha, as over_black expects; a premultiplied mode would have the alpha applied
    // twice.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) {
        why = "cannot read the WebP picture " + shown;
        return false;
    }
    struct Closer {
        WebPAnimDecoder* d;
        ~Closer() { WebPAnimDecoderDelete(d); }
    } closer{decoder};
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder, &info)) {
        why = "cannot read the WebP picture " + shown;
        return false;
    }
    const int w = int(info.canvas_width), h = int(info.canvas_height);
    int previous_end = 0;
    for (int n = 1; WebPAnimDecoderHasMoreFrames(decoder); ++n) {
        uint8_t* rgba = nullptr;
        int end = 0;
        if (!WebPAnimDecoderGetNext(decoder, &rgba, &end)) {
            why = "cannot read frame " + std::to_string(n) + " of the WebP picture " + shown;
            return false;
        }
        // rgba belongs to the decoder and holds only until the next frame is fetched, so it is
        // converted at once.
        std::vector<uint8_t> rgb = over_black(rgba, size_t(w) * size_t(h));
        if (!add_picture(shown + " frame " + std::to_string(n), w, h, &rgb, nullptr, input, why)) return false;
        // The decoder gives the time at which each frame ends, counted from the start, so a
        // frame's own time is the difference: ends of 40, 45 and 145 give 40, 5 and 100 ms, of
        // which the 5 is then shown as 100.
        input.delays_ms.push_back(shown_ms(uint32_t(std::max(end - previous_end, 0))));
        previous_end = end;
    }
    if (input.count == 0) {
        why = shown + " holds no picture";
        return false;
    }
    return true;
}

} // namespace flcmake
