#include "host/kitty_encoder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/dac_colour.h"
#include "host/escape_sequences.h"
#include "host/zlib_library.h"

namespace host {

namespace {

// images handed out of the pty and not yet taken, at most (one being written
// and one the terminal may still be reading)
constexpr size_t images_waiting = 3;
// The bytes a command's payload holds at most before base64: kitty_chunk.
constexpr size_t command_bytes = kitty_chunk / 4 * 3;
// An edit's strip before compression, at first: halved until it fits.
constexpr size_t strip_bytes = 48 * 1024;
// zlib's fastest: at 640 x 480 the bytes fall to about a fifth, and more
// effort costs the program more than the terminal saves (bench_terminals.sh)
constexpr int compression_level = 1;

std::string_view bytes_of(const std::vector<uint8_t>& v, size_t n) {
    return {reinterpret_cast<const char*>(v.data()), n};
}

} // namespace

bool KittyEncoder::pack(size_t from, size_t n) {
    const ZlibLibrary* z = load_zlib();
    if (!z) return false;
    uLongf size = z->compressBound(uLong(n));
    packed_.resize(size);
    if (z->compress2(packed_.data(), &size, rgb_.data() + from, uLong(n), compression_level) != Z_OK || size >= n)
        return false;
    packed_.resize(size);
    return true;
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
    // a pixel's colour stored as four bytes, the fourth overwritten by the
    // next pixel (and a byte to spare after the last): one store a pixel
    // instead of two
    uint8_t colours4[256][4] = {};
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) colours4[i][k] = base::dac_to_8bit(picture.dac[i][k]);
    const int rw = r.x1 - r.x0, rh = r.y1 - r.y0;
    rgb_bytes_ = size_t(rw) * rh * 3;
    rgb_.resize(rgb_bytes_ + 1);
    uint8_t* o = rgb_.data();
    for (int y = r.y0; y < r.y1; ++y) {
        const uint8_t* row = picture.pixels + size_t(y) * w;
        for (int x = r.x0; x < r.x1; ++x, o += 3) std::memcpy(o, colours4[row[x]], 4);
    }
    KittyKeys keys;
    if (edit) {
        // the changed rectangle written into the image the placement shows
        keys.add('a', 'f').add('i', image_id_).add('r', 1).add('q', 2).add('f', 24);
        keys.add('x', r.x0).add('y', r.y0).add('s', rw).add('v', rh);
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
    if (edit) append_edit_in_stream(out, r);
    else append_whole_in_stream(out, place, w, h, before.valid());
}

void KittyEncoder::append_whole_in_stream(std::string& out, const PicturePlace& place, int width, int height,
                                          bool replaces) {
    const int shown = image_id_;
    if (replaces) image_id_ = shown == 1 ? 2 : 1;
    escape::append_move(out, place.top, place.left);
    KittyKeys keys;
    keys.add('a', 'T').add('i', image_id_).add('p', 1).add('q', 2).add('C', 1).add('f', 24);
    keys.add('s', width).add('v', height).add('c', place.columns).add('r', place.rows);
    if (pack(0, rgb_bytes_)) append_kitty_transmission(out, keys.add('o', 'z'), packed_.data(), packed_.size());
    else append_kitty_transmission(out, keys, rgb_.data(), rgb_bytes_);
    if (!replaces) return;
    // the picture before, once the new one is whole over it
    KittyKeys gone;
    gone.add('a', 'd').add('d', 'I').add('i', shown).add('q', 2);
    append_kitty_command(out, gone, {});
}

void KittyEncoder::append_edit_in_stream(std::string& out, const ChangedRectangle& r) {
    const int rw = r.x1 - r.x0;
    const size_t row_bytes = size_t(rw) * 3;
    // a row longer than one command holds goes in pieces of columns
    const int piece_columns = int(std::min<size_t>(size_t(rw), command_bytes / 3));
    size_t rows = std::max<size_t>(1, strip_bytes / row_bytes);
    for (int y = r.y0; y < r.y1;) {
        const int n = int(std::min<size_t>(rows, size_t(r.y1 - y)));
        const size_t from = size_t(y - r.y0) * row_bytes, bytes = size_t(n) * row_bytes;
        const bool packed = pack(from, bytes);
        const size_t size = packed ? packed_.size() : bytes;
        if (size > command_bytes && n > 1) {
            rows = size_t(n) / 2;
            continue;
        }
        if (size <= command_bytes) {
            KittyKeys keys;
            keys.add('a', 'f').add('i', image_id_).add('r', 1).add('q', 2).add('f', 24);
            keys.add('x', r.x0).add('y', y).add('s', rw).add('v', n);
            if (packed) append_kitty_command(out, keys.add('o', 'z'), bytes_of(packed_, size));
            else append_kitty_command(out, keys, bytes_of(rgb_, from + bytes).substr(from));
        } else {
            // one row wider than a command: its pieces, each whole
            for (int x = 0; x < rw; x += piece_columns) {
                const int pw = std::min(piece_columns, rw - x);
                KittyKeys keys;
                keys.add('a', 'f').add('i', image_id_).add('r', 1).add('q', 2).add('f', 24);
                keys.add('x', r.x0 + x).add('y', y).add('s', pw).add('v', 1);
                append_kitty_command(out, keys, bytes_of(rgb_, from + size_t(x + pw) * 3).substr(from + size_t(x) * 3));
            }
        }
        y += n;
    }
}

} // namespace host
