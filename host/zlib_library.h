// zlib for kitty images sent in the stream (o=z), taken at run time when the
// first one is compressed: Cinerun starts without it, and where it is
// missing the pixels go uncompressed.  The header gives the types only.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace host {

struct ZlibLibrary {
    decltype(&::compress2) compress2 = nullptr;
    decltype(&::compressBound) compressBound = nullptr;
    decltype(&::crc32) crc32 = nullptr;
    decltype(&::deflateInit2_) deflateInit2_ = nullptr;
    decltype(&::deflate) deflate = nullptr;
    decltype(&::deflateEnd) deflateEnd = nullptr;
};

// `n` bytes compressed into `out` (resized to fit) with zlib's `level` and
// `strategy` (Z_DEFAULT_STRATEGY, Z_RLE, ...); false on an error.
bool zlib_compress(const ZlibLibrary& z, const uint8_t* data, size_t n, int level, int strategy, uint8_t* out,
                   size_t& out_size);

// Loaded once a process and kept; nullptr when it cannot be.
const ZlibLibrary* load_zlib();

} // namespace host
