#include "host/kitty_encoder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/dac_colour.h"
#include "host/escape_sequences.h"
#include "host/indexed_png.h"
#include "host/zlib_library.h"

namespace host {

namespace {

// images handed out of the pty and not yet taken, at most (one being written
// and one the terminal may still be reading)
constexpr size_t images_waiting = 3;
// The bytes a command's payload holds at most before base64: kitty_chunk.
constexpr size_t command_bytes = kitty_chunk / 4 * 3;
// An edit's strip in pixels, at first: halved until it fits.
constexpr size_t strip_bytes = 48 * 1024;
// zlib's fastest, its default strategy: the bytes to compress are a third
// of the picture's RGB.  In the drained pty at 640 x 480 level 6 took 0.157
// CPU s/s against 0.064 for 2.0 MB/s against 2.7; Z_RLE the same CPU for
// twice the bytes (bench_terminals.sh).
constexpr int compression_level = 1;
constexpr int compression_strategy = Z_DEFAULT_STRATEGY;

std::string_view bytes_of(const std::vector<uint8_t>& v, size_t from, size_t to) {
    return {reinterpret_cast<const char*>(v.data()) + from, to - from};
}

} // namespace

void KittyEncoder::fill_rgb(const IndexedPicture& picture, const ChangedRectangle& r) {
    // a pixel's colour stored as four bytes, the fourth overwritten by the
    // next pixel (and a byte to spare after the last): one store a pixel
    // instead of two
    uint8_t colours4[256][4] = {};
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) colours4[i][k] = base::dac_to_8bit(picture.dac[i][k]);
    rgb_bytes_ = size_t(r.x1 - r.x0) * size_t(r.y1 - r.y0) * 3;
    rgb_.resize(rgb_bytes_ + 1);
    uint8_t* o = rgb_.data();
    for (int y = r.y0; y < r.y1; ++y) {
        const uint8_t* row = picture.pixels + size_t(y) * picture.width;
        for (int x = r.x0; x < r.x1; ++x, o += 3) std::memcpy(o, colours4[row[x]], 4);
    }
}

void KittyEncoder::draw(const IndexedPicture& picture, const PicturePlace& place, const DrawnPicture& before,
                        std::string& out) {
    // An image the terminal refused, or that we took back from a terminal
    // far behind, is an edit it never made: what it shows is sent whole.
    // Normally the writer waits until the terminal took the last one, so
    // at most one waits here.
    const bool lost_one = objects_.sort_out(images_waiting);
    const int w = picture.width, h = picture.height;
    const bool edit = !lost_one && before.same_colours(picture, place);
    ChangedRectangle r{0, 0, w, h};
    if (edit) {
        r = before.changed_rectangle(picture);
        if (r.empty()) return;
    }
    if (objects_.medium() != KittyMedium::pty) {
        fill_rgb(picture, r);
        KittyKeys keys;
        if (edit) {
            // the changed rectangle written into the image the placement shows
            keys.add('a', 'f').add('i', image_id_).add('r', 1).add('q', 2).add('f', 24);
            keys.add('x', r.x0).add('y', r.y0).add('s', r.x1 - r.x0).add('v', r.y1 - r.y0);
        } else {
            // the whole image under the same id and placement: the terminal
            // replaces the one it holds instead of stacking another on it
            keys.add('a', 'T').add('i', image_id_).add('p', 1).add('q', 2).add('C', 1).add('f', 24);
            keys.add('s', w).add('v', h).add('c', place.columns).add('r', place.rows);
        }
        std::string medium_keys, name;
        if (objects_.put(rgb_.data(), rgb_bytes_, medium_keys, name)) {
            if (!edit) escape::append_move(out, place.top, place.left);
            append_kitty_command(out, keys.append(medium_keys), name);
            return;
        }
    }
    if (edit) append_edit_in_stream(out, picture, r);
    else append_whole_in_stream(out, picture, place, before.valid());
}

KittyKeys KittyEncoder::whole_keys(bool replaces, int& replaced) {
    replaced = image_id_;
    if (replaces) image_id_ = image_id_ == 1 ? 2 : 1;
    KittyKeys keys;
    keys.add('a', 'T').add('i', image_id_).add('p', 1).add('q', 2).add('C', 1);
    return keys;
}

void KittyEncoder::append_delete(std::string& out, int replaced) {
    if (replaced == image_id_) return;
    // the picture before, once the new one is whole over it
    KittyKeys gone;
    gone.add('a', 'd').add('d', 'I').add('i', replaced).add('q', 2);
    append_kitty_command(out, gone, {});
}

void KittyEncoder::append_whole_in_stream(std::string& out, const IndexedPicture& picture, const PicturePlace& place,
                                          bool replaces) {
    int replaced = 0;
    KittyKeys keys = whole_keys(replaces, replaced);
    escape::append_move(out, place.top, place.left);
    const ChangedRectangle all{0, 0, picture.width, picture.height};
    if (make_indexed_png(picture, all, compression_level, compression_strategy, png_, png_rows_)) {
        keys.add('f', 100).add('c', place.columns).add('r', place.rows);
        append_kitty_transmission(out, keys, png_.data(), png_.size());
    } else {
        fill_rgb(picture, all);
        keys.add('f', 24).add('s', picture.width).add('v', picture.height).add('c', place.columns).add('r', place.rows);
        append_kitty_transmission(out, keys, rgb_.data(), rgb_bytes_);
    }
    append_delete(out, replaced);
}

void KittyEncoder::append_edit_in_stream(std::string& out, const IndexedPicture& picture, const ChangedRectangle& r) {
    const int rw = r.x1 - r.x0;
    auto keys_at = [&](int x, int y) {
        KittyKeys keys;
        keys.add('a', 'f').add('i', image_id_).add('r', 1).add('q', 2);
        return keys.add('x', x).add('y', y);
    };
    // strips of whole rows as PNGs that each fit in one command, halved
    // until they do
    size_t rows = std::max<size_t>(1, strip_bytes / size_t(rw));
    int y = r.y0;
    while (y < r.y1) {
        const int n = int(std::min<size_t>(rows, size_t(r.y1 - y)));
        const ChangedRectangle strip{r.x0, y, r.x1, y + n};
        if (!make_indexed_png(picture, strip, compression_level, compression_strategy, png_, png_rows_)) break;
        if (png_.size() > command_bytes) {
            if (n == 1) break;
            rows = size_t(n) / 2;
            continue;
        }
        KittyKeys keys = keys_at(r.x0, y);
        append_kitty_command(out, keys.add('f', 100), bytes_of(png_, 0, png_.size()));
        y += n;
    }
    if (y >= r.y1) return;
    // the rest in RGB (no zlib, or a row too varied to fit compressed): rows
    // that fit in a command, and a row longer than one in pieces of columns
    const ChangedRectangle rest{r.x0, y, r.x1, r.y1};
    fill_rgb(picture, rest);
    const size_t row_bytes = size_t(rw) * 3;
    const int piece_columns = int(std::min<size_t>(size_t(rw), command_bytes / 3));
    const size_t rgb_rows = std::max<size_t>(1, command_bytes / row_bytes);
    for (int at = rest.y0; at < rest.y1;) {
        const int n = int(std::min<size_t>(rgb_rows, size_t(rest.y1 - at)));
        const size_t from = size_t(at - rest.y0) * row_bytes;
        for (int x = 0; x < rw; x += piece_columns) {
            const int pw = n > 1 ? rw : std::min(piece_columns, rw - x);
            KittyKeys keys = keys_at(r.x0 + x, at);
            keys.add('f', 24).add('s', pw).add('v', n);
            const size_t start = from + size_t(x) * 3;
            const size_t bytes = n > 1 ? size_t(n) * row_bytes : size_t(pw) * 3;
            append_kitty_command(out, keys, bytes_of(rgb_, start, start + bytes));
            if (n > 1) break;
        }
        at += n;
    }
}

} // namespace host
