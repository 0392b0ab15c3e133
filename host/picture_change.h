// What the terminal shows now, as the encoders drew it, and what of a new
// picture differs from it: the one test of "the same picture in the same
// colours at the same place" that every encoder asks before it sends less
// than the whole picture.
#pragma once

#include <cstdint>
#include <vector>

#include "host/picture_place.h"

namespace host {

// The rows [first, last) that changed; empty when none did.
struct RowSpan {
    int first = 0, last = 0;
    bool empty() const { return first >= last; }
};
// The rectangle [x0, x1) x [y0, y1) that holds every change.
struct ChangedRectangle {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

class DrawnPicture {
  public:
    // The picture is what the terminal shows now.
    void remember(const IndexedPicture& picture, const PicturePlace& place);
    // The terminal's screen was cleared, or holds something else: nothing
    // is known of it.
    void forget() { valid_ = false; }
    bool valid() const { return valid_; }
    const PicturePlace& place() const { return place_; }
    // The last picture's indices, rows packed.
    const uint8_t* pixels() const { return pixels_.data(); }

    // At the same place with the same size: the pixels can be compared.
    bool same_frame(const IndexedPicture& picture, const PicturePlace& place) const {
        return valid_ && place_ == place && width_ == picture.width && height_ == picture.height;
    }
    // The same frame in the same colours: only changed pixels need drawing.
    bool same_colours(const IndexedPicture& picture, const PicturePlace& place) const;
    // Of a picture of the same frame: the picture rows that differ.
    RowSpan changed_rows(const IndexedPicture& picture) const;
    // Of a picture of the same frame: the smallest rectangle that holds
    // every changed pixel.
    ChangedRectangle changed_rectangle(const IndexedPicture& picture) const;

  private:
    bool valid_ = false;
    PicturePlace place_;
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_;
    uint8_t dac_[256][3] = {};
};

} // namespace host
