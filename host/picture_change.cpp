/*
 * Keeps a copy of the last picture drawn and compares a new one with it, by whole rows from both
 * ends, then by columns within the rows found. The comparisons check no sizes: same_frame() must
 * hold first, or they could read past the stored pixels.
 */
#include "host/picture_change.h"

#include <algorithm>
#include <cstring>

namespace host {

void DrawnPicture::remember(const IndexedPicture& picture, const PicturePlace& place) {
    const size_t bytes = size_t(picture.width) * size_t(picture.height);
    pixels_.assign(picture.pixels, picture.pixels + bytes);
    std::memcpy(dac_, picture.dac, sizeof dac_);
    place_ = place;
    width_ = picture.width;
    height_ = picture.height;
    valid_ = true;
}

bool DrawnPicture::same_colours(const IndexedPicture& picture, const PicturePlace& place) const {
    return same_frame(picture, place) && std::memcmp(dac_, picture.dac, sizeof dac_) == 0;
}

RowSpan DrawnPicture::changed_rows(const IndexedPicture& picture) const {
    const int height = picture.height;
    const size_t w = size_t(picture.width);
    const uint8_t* now = picture.pixels;
    const uint8_t* before = pixels_.data();
    // With no differing row this stays {height, 0}, which is empty, and the loop from the bottom
    // never runs.
    RowSpan span{height, 0};
    for (int y = 0; y < height; ++y)
        if (std::memcmp(now + y * w, before + y * w, w) != 0) {
            span.first = y;
            break;
        }
    for (int y = height - 1; y >= span.first; --y)
        if (std::memcmp(now + y * w, before + y * w, w) != 0) {
            span.last = y + 1;
            break;
        }
    return span;
}

ChangedRectangle DrawnPicture::changed_rectangle(const IndexedPicture& picture) const {
    const RowSpan rows = changed_rows(picture);
    if (rows.empty()) return {};
    const int w = picture.width;
    // The columns start inside out, so the first row, known to differ, sets both sides.
    ChangedRectangle r{w, rows.first, 0, rows.last};
    for (int y = rows.first; y < rows.last; ++y) {
        const uint8_t* a = picture.pixels + size_t(y) * w;
        const uint8_t* b = pixels_.data() + size_t(y) * w;
        // only what could widen the rectangle is looked at
        int l = 0, right = w;
        while (l < r.x0 && a[l] == b[l]) ++l;
        while (right > std::max(l, r.x1) && a[right - 1] == b[right - 1]) --right;
        // With [3, 5) so far and a change only at column 6 of 8, l stops at 3 and right at 7,
        // giving [3, 7).
        r.x0 = std::min(r.x0, l), r.x1 = std::max(r.x1, right);
    }
    return r;
}

} // namespace host
