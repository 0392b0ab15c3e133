/*
 * Binds six zlib functions at run time into one table, through which a buffer is then deflated in
 * a single pass.
 */
#include "host/zlib_library.h"

#include <dlfcn.h>

namespace host {

const ZlibLibrary* load_zlib() {
    static ZlibLibrary lib;
    // The initialiser runs once, so a failure is kept too: later calls return nullptr without
    // another dlopen.
    static const bool loaded = [] {
        void* handle = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return false;
        lib.compress2 = reinterpret_cast<decltype(lib.compress2)>(dlsym(handle, "compress2"));
        lib.compressBound = reinterpret_cast<decltype(lib.compressBound)>(dlsym(handle, "compressBound"));
        lib.crc32 = reinterpret_cast<decltype(lib.crc32)>(dlsym(handle, "crc32"));
        lib.deflateInit2_ = reinterpret_cast<decltype(lib.deflateInit2_)>(dlsym(handle, "deflateInit2_"));
        lib.deflate = reinterpret_cast<decltype(lib.deflate)>(dlsym(handle, "deflate"));
        lib.deflateEnd = reinterpret_cast<decltype(lib.deflateEnd)>(dlsym(handle, "deflateEnd"));
        // One missing symbol rejects the whole library, so callers need not test single pointers.
        if (lib.compress2 && lib.compressBound && lib.crc32 && lib.deflateInit2_ && lib.deflate && lib.deflateEnd)
            return true;
        dlclose(handle);
        return false;
    }();
    return loaded ? &lib : nullptr;
}

bool zlib_compress(const ZlibLibrary& z, const uint8_t* data, size_t n, int level, int strategy, uint8_t* out,
                   size_t& out_size) {
    z_stream s{};
    // deflateInit2 is a macro over this function, so version and struct size are passed by hand;
    // 15 window bits give a zlib-wrapped stream.
    if (z.deflateInit2_(&s, level, Z_DEFLATED, 15, 8, strategy, ZLIB_VERSION, int(sizeof s)) != Z_OK) return false;
    s.next_in = const_cast<Bytef*>(data);
    s.avail_in = uInt(n);
    s.next_out = out;
    // out_size comes in as the room in out and leaves as the bytes produced.
    s.avail_out = uInt(out_size);
    const int result = z.deflate(&s, Z_FINISH);
    out_size = s.total_out;
    z.deflateEnd(&s);
    // Output that does not fit ends in another code, hence false.
    return result == Z_STREAM_END;
}

} // namespace host
