// Kitty's images: the picture as an image the terminal keeps, replaced whole
// when the colours or the place change, else edited in the rectangle that
// changed.  The pixels go in an object of ours where the terminal reads one
// (host/kitty_medium): one command, one image.  Else they go in the stream,
// so that kitty shows them as sent: a whole picture under the other of two image ids, the one before
// deleted after it (no black while the new one arrives); an edit in strips
// of rows that each fit in one command (an edit in pieces was applied
// wrong).  In the stream a picture is a PNG of the DAC's colours and the
// indices (host/indexed_png) where zlib is there, else RGB.
#pragma once

#include <cstdint>
#include <vector>

#include "host/kitty_command.h"
#include "host/kitty_medium.h"
#include "host/picture_encoder.h"

namespace host {

class KittyEncoder final : public PictureEncoder {
  public:
    explicit KittyEncoder(KittyMedium medium) : objects_(medium) {}
    void draw(const IndexedPicture& picture, const PicturePlace& place, const DrawnPicture& before,
              std::string& out) override;
    bool last_image_taken() const override { return objects_.last_taken(); }

  private:
    void fill_rgb(const IndexedPicture& picture, const ChangedRectangle& r);
    // The next id for a whole picture in the stream, and the delete of the
    // one before once it is out.
    KittyKeys whole_keys(bool replaces, int& replaced);
    void append_delete(std::string& out, int replaced);
    void append_whole_in_stream(std::string& out, const IndexedPicture& picture, const PicturePlace& place,
                                bool replaces);
    void append_edit_in_stream(std::string& out, const IndexedPicture& picture, const ChangedRectangle& r);

    std::vector<uint8_t> rgb_; // the colours of the image being made
    size_t rgb_bytes_ = 0;     // of which this many
    std::vector<uint8_t> png_, png_rows_;
    int image_id_ = 1;         // the image the terminal shows
    KittyObjects objects_;     // the images handed over out of the pty
};

} // namespace host
