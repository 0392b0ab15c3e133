/*
 * Builds a whole PNG in memory, chunk by chunk, from a rectangle of palette indices. begin_chunk()
 * leaves room for the length and returns where the chunk starts; end_chunk() takes that start and
 * counts everything appended since as the chunk's data, so chunks are written strictly one after
 * another. The rows are gathered in the scratch buffer first, because that pass also finds the
 * highest index, which sets the palette's length.
 */
#include "host/indexed_png.h"

#include <algorithm>
#include <cstring>

#include "base/dac_colour.h"
#include "host/zlib_library.h"

namespace host {

namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out.insert(out.end(), b, b + 4);
}

// A chunk whose data the caller appended after its length and type, from
// `start` (where the length goes): its length filled in, its CRC after it.
void end_chunk(const ZlibLibrary& z, std::vector<uint8_t>& out, size_t start) {
    // The 8 bytes taken off are the length field and the type. The CRC covers type and data but
    // not the length, hence start + 4 and length + 4.
    const uint32_t length = uint32_t(out.size() - start - 8);
    for (int k = 0; k < 4; ++k) out[start + size_t(k)] = uint8_t(length >> (24 - 8 * k));
    put_u32(out, uint32_t(z.crc32(0, out.data() + start + 4, uInt(length + 4))));
}

size_t begin_chunk(std::vector<uint8_t>& out, const char type[5]) {
    const size_t start = out.size();
    put_u32(out, 0);
    out.insert(out.end(), type, type + 4);
    return start;
}

} // namespace

bool make_indexed_png(const IndexedPicture& picture, const ChangedRectangle& r, int level, int strategy,
                      std::vector<uint8_t>& png, std::vector<uint8_t>& scratch) {
    const ZlibLibrary* z = load_zlib();
    if (!z) return false;
    const int w = r.x1 - r.x0, h = r.y1 - r.y0;
    // the rows, each after its filter byte (0: none), and the highest index
    const size_t row = size_t(w) + 1;
    scratch.resize(row * size_t(h));
    uint8_t highest = 0;
    for (int y = 0; y < h; ++y) {
        uint8_t* o = scratch.data() + row * size_t(y);
        const uint8_t* in = picture.pixels + size_t(r.y0 + y) * size_t(picture.width) + size_t(r.x0);
        o[0] = 0;
        std::memcpy(o + 1, in, size_t(w));
        highest = std::max(highest, *std::max_element(in, in + w));
    }
    png.assign({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    size_t chunk = begin_chunk(png, "IHDR");
    put_u32(png, uint32_t(w));
    put_u32(png, uint32_t(h));
    png.insert(png.end(), {8, 3, 0, 0, 0}); // 8 bits of palette index, no interlace
    end_chunk(*z, png, chunk);
    chunk = begin_chunk(png, "PLTE");
    // Entries below the highest index stay even when unused, since a pixel's value is its position
    // in the palette: highest 5 gives 6 entries, 18 bytes.
    for (int i = 0; i <= highest; ++i)
        for (int k = 0; k < 3; ++k) png.push_back(base::dac_to_8bit(picture.dac[i][k]));
    end_chunk(*z, png, chunk);
    chunk = begin_chunk(png, "IDAT");
    const size_t data = png.size();
    // compressBound() is zlib's worst case, so the output can go straight in behind the chunk's
    // type. The second resize must come before end_chunk(), which measures from the end of png. On
    // failure png is left unfinished.
    size_t size = z->compressBound(uLong(scratch.size()));
    png.resize(data + size);
    if (!zlib_compress(*z, scratch.data(), scratch.size(), level, strategy, png.data() + data, size)) return false;
    png.resize(data + size);
    end_chunk(*z, png, chunk);
    chunk = begin_chunk(png, "IEND");
    end_chunk(*z, png, chunk);
    return true;
}

} // namespace host
