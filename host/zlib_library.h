// zlib for kitty images sent in the stream (o=z), taken at run time when the
// first one is compressed: Cinerun starts without it, and where it is
// missing the pixels go uncompressed.  The header gives the types only.
#pragma once

#include <zlib.h>

namespace host {

struct ZlibLibrary {
    decltype(&::compress2) compress2 = nullptr;
    decltype(&::compressBound) compressBound = nullptr;
    decltype(&::crc32) crc32 = nullptr;
};

// Loaded once a process and kept; nullptr when it cannot be.
const ZlibLibrary* load_zlib();

} // namespace host
