// A rectangle of the picture as a PNG of its own palette: the DAC's 8-bit
// colours (the indices it uses, no more) and the indices, unfiltered,
// compressed by zlib.  A third of the bytes to compress that the same
// picture in RGB takes, and the terminal gets the colours exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "host/picture_change.h"
#include "host/picture_place.h"

namespace host {

// Replaces `png` with the rectangle `r` of `picture`, compressed at zlib's
// `level` with its `strategy`; false when zlib is not there.  `scratch` is the caller's, kept between calls.
bool make_indexed_png(const IndexedPicture& picture, const ChangedRectangle& r, int level, int strategy,
                      std::vector<uint8_t>& png, std::vector<uint8_t>& scratch);

} // namespace host
