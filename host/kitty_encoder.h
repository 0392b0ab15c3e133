// Kitty's images: one image and one placement that the terminal keeps,
// replaced whole when the colours or the place change, else edited in the
// rectangle that changed.  The pixels go in the pty or, where the terminal
// reads them, in an object of ours (host/kitty_medium).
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
    void append_image(std::string& out, const KittyKeys& keys);

    std::vector<uint8_t> rgb_; // the colours of the image being made
    size_t rgb_bytes_ = 0;     // of which this many
    KittyObjects objects_;     // the images handed over out of the pty
};

} // namespace host
