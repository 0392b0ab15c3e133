// The LZW data of one GIF image of 8-bit indices: the code size byte, the
// codes in sub-blocks of up to 255 bytes, and the empty block that ends
// them.  The same codes a giflib stream writes for the same pixels (a clear
// code first and whenever the table reaches 4095 codes), without a call and
// a hash-table probe per pixel through the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class GifLzw {
  public:
    // appends to `out`, which must outlive the coder
    explicit GifLzw(std::vector<uint8_t>& out);
    // the next pixels of the image, in raster order
    void add(const uint8_t* pixels, size_t count) { add_pixels<false>(pixels, nullptr, count); }
    // The same where a pixel may take either of two values that show alike
    // (an unchanged pixel: the transparent index, or its own): `pixels`
    // the one preferred, `others` the other (the same where there is no
    // choice).  Each pixel takes whichever continues the string read so
    // far, so that the strings run longer and the codes are fewer.
    void add_choosing(const uint8_t* pixels, const uint8_t* others, size_t count) {
        add_pixels<true>(pixels, others, count);
    }
    // the last code, the end code and the end of the data
    void finish();

  private:
    static constexpr int clear_code = 256, end_code = 257, first_free = 258, table_full = 4095;
    static constexpr int hash_bits = 14;

    template <bool choosing> void add_pixels(const uint8_t* pixels, const uint8_t* others, size_t count);
    void put(uint32_t code);
    void clear_table();
    void flush_block();

    std::vector<uint8_t>& out_;
    // (prefix code << 8 | pixel) << 12 | code, all ones where empty: a
    // prefix of 4095 is never stored, so no entry is all ones
    std::vector<uint32_t> slots_;
    int current_ = -1; // the code of the string read so far; -1 before the first pixel
    int next_code_ = first_free;
    int bits_ = 9;
    int limit_ = 1 << 9;
    uint64_t pending_ = 0; // bits not yet a whole byte
    int pending_bits_ = 0;
    uint8_t block_[256] = {}; // its length, then up to 255 bytes
};
