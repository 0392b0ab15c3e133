// One kind of terminal picture: a picture, its DAC and its place in, the
// terminal's bytes out.  Each protocol has its own encoder with its own
// state; what the terminal shows now is the writer's (DrawnPicture), which
// every encoder reads to send only what changed.
#pragma once

#include <string>

#include "host/picture_change.h"
#include "host/picture_place.h"

namespace host {

class PictureEncoder {
  public:
    virtual ~PictureEncoder() = default;
    // Appends to `out` the bytes that turn `before` (what the terminal
    // shows, possibly nothing known) into `picture` at `place`, cursor
    // movement included; nothing where nothing changed.
    virtual void draw(const IndexedPicture& picture, const PicturePlace& place, const DrawnPicture& before,
                      std::string& out) = 0;
    // Pictures handed out of the pty: the terminal has taken the last one.
    virtual bool last_image_taken() const { return true; }
};

} // namespace host
