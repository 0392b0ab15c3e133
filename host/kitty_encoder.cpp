#include "host/kitty_encoder.h"

#include <cstring>

#include "base/dac_colour.h"
#include "host/escape_sequences.h"

namespace host {

namespace {

// The one image a kitty terminal holds for us, and its one placement.
constexpr int image_id = 1;
// images handed out of the pty and not yet taken, at most (one being written
// and one the terminal may still be reading)
constexpr size_t images_waiting = 3;

} // namespace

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
        keys.add('a', 'f').add('i', image_id).add('r', 1).add('q', 2).add('f', 24);
        keys.add('x', r.x0).add('y', r.y0).add('s', rw).add('v', rh);
        append_image(out, keys);
        return;
    }
    // the whole image under the same id and placement: the terminal replaces
    // the one it holds instead of stacking another on it
    escape::append_move(out, place.top, place.left);
    keys.add('a', 'T').add('i', image_id).add('p', 1).add('q', 2).add('C', 1).add('f', 24);
    keys.add('s', w).add('v', h).add('c', place.columns).add('r', place.rows);
    append_image(out, keys);
}

// The image of rgb_ (its first rgb_bytes_) out of the pty where the terminal
// reads objects of ours, else (or when none can be made) in the pty.
void KittyEncoder::append_image(std::string& out, const KittyKeys& keys) {
    std::string medium_keys, name;
    if (objects_.put(rgb_.data(), rgb_bytes_, medium_keys, name)) {
        KittyKeys with_medium = keys;
        append_kitty_command(out, with_medium.append(medium_keys), name);
        return;
    }
    append_kitty_transmission(out, keys, rgb_.data(), rgb_bytes_);
}

} // namespace host
