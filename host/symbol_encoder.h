// Coloured half blocks: each cell's upper half block in the colour of the
// picture's pixels above (the foreground), its lower half in those below
// (the background), each the mean of the pixels it covers.  Only the cells
// whose colours changed are written.
#pragma once

#include <cstdint>
#include <vector>

#include "host/picture_encoder.h"
#include "host/picture_form.h"

namespace host {

class SymbolEncoder final : public PictureEncoder {
  public:
    explicit SymbolEncoder(SymbolColours colours) : colours_(colours) {}
    void draw(const IndexedPicture& picture, const PicturePlace& place, const DrawnPicture& before,
              std::string& out) override;

  private:
    // Each cell's two colours into cells_, top in the high half.
    void make_cells(const IndexedPicture& picture, const PicturePlace& place);

    SymbolColours colours_;
    // the two colours of every cell as made now and as drawn last
    std::vector<uint64_t> cells_, drawn_cells_;
};

} // namespace host
