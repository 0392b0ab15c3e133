// iTerm2 images, made by libchafa (loaded when the first one is made): the
// picture as a PNG-like image the terminal scales into the cells.
#pragma once

#include <memory>
#include <string>

#include "host/picture_encoder.h"

namespace host {

class Iterm2Encoder final : public PictureEncoder {
  public:
    Iterm2Encoder();
    ~Iterm2Encoder() override;
    // The library was there; else why not.
    const std::string& why_not() const { return why_not_; }
    void draw(const IndexedPicture& picture, const PicturePlace& place, const DrawnPicture& before,
              std::string& out) override;

  private:
    struct Chafa;
    std::unique_ptr<Chafa> chafa_;
    std::string why_not_;
};

} // namespace host
