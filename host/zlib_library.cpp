#include "host/zlib_library.h"

#include <dlfcn.h>

namespace host {

const ZlibLibrary* load_zlib() {
    static ZlibLibrary lib;
    static const bool loaded = [] {
        void* handle = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return false;
        lib.compress2 = reinterpret_cast<decltype(lib.compress2)>(dlsym(handle, "compress2"));
        lib.compressBound = reinterpret_cast<decltype(lib.compressBound)>(dlsym(handle, "compressBound"));
        lib.crc32 = reinterpret_cast<decltype(lib.crc32)>(dlsym(handle, "crc32"));
        if (lib.compress2 && lib.compressBound && lib.crc32) return true;
        dlclose(handle);
        return false;
    }();
    return loaded ? &lib : nullptr;
}

} // namespace host
