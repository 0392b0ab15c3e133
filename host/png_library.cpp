#include "host/png_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace host {

namespace {

struct Loaded {
    PngLibrary lib;
    bool ok = false;
    std::string failure;
};

void open_png(const char* name, Loaded& out) {
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        out.failure = error ? error : std::string(name) + " cannot be loaded";
        return;
    }
    bool ok = true;
#define SNAPSHOT_PNG_LOOK_UP(function)                                                                              \
    if (ok) {                                                                                                       \
        out.lib.function = reinterpret_cast<decltype(out.lib.function)>(dlsym(handle, #function));                  \
        if (!out.lib.function) {                                                                                    \
            out.failure = std::string(name) + " lacks " #function;                                                 \
            ok = false;                                                                                             \
        }                                                                                                           \
    }
    SNAPSHOT_PNG_FUNCTIONS(SNAPSHOT_PNG_LOOK_UP)
#undef SNAPSHOT_PNG_LOOK_UP
    // a library without the functions is of no use; the handle of one that
    // works stays open, as its functions are kept
    if (!ok) dlclose(handle);
    out.ok = ok;
}

} // namespace

const PngLibrary* load_png(std::string& why, const char* name) {
    // the window's and the terminal picture's threads may both take one;
    // std::map keeps each entry where it is
    static std::mutex lock;
    static std::map<std::string, Loaded> loaded;
    std::lock_guard<std::mutex> hold(lock);
    auto [entry, added] = loaded.try_emplace(name);
    if (added) open_png(name, entry->second);
    why = entry->second.failure;
    return entry->second.ok ? &entry->second.lib : nullptr;
}

} // namespace host
