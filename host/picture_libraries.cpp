/*
 * Opens libchafa and glib at the first load_chafa and fills one table of function pointers for the
 * process. Later calls return the outcome of that first attempt, its failure text included,
 * without trying again.
 */
#include "host/picture_libraries.h"

#include <dlfcn.h>

namespace host {

namespace {

// A library's handle, or nullptr with dlerror's reason.
void* open_library(const char* soname, std::string& failure) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        failure = error ? error : std::string(soname) + " cannot be loaded";
    }
    return handle;
}

template <typename F> bool look_up(void* library, const char* name, F& function, std::string& failure) {
    if (!library) return false;
    function = reinterpret_cast<F>(dlsym(library, name));
    if (!function) failure = std::string("a library lacks ") + name;
    return function != nullptr;
}

} // namespace

const ChafaLibrary* load_chafa(std::string& why) {
    static ChafaLibrary lib;
    static std::string failure;
    // The initialiser of a local static runs once, even when several threads arrive together.
    static const bool loaded = [] {
        void* chafa = open_library("libchafa.so.0", failure);
        // glib is tried only after libchafa opened, so the failure text keeps the first reason.
        void* glib = chafa ? open_library("libglib-2.0.so.0", failure) : nullptr;
        bool ok = chafa && glib;
// Once ok is false the remaining lookups are skipped, and failure names the first function that
// was missing.
#define PICTURE_LOOK_UP_CHAFA(name) ok = ok && look_up(chafa, #name, lib.name, failure);
#define PICTURE_LOOK_UP_GLIB(name) ok = ok && look_up(glib, #name, lib.name, failure);
        PICTURE_CHAFA_FUNCTIONS(PICTURE_LOOK_UP_CHAFA)
        PICTURE_GLIB_FUNCTIONS(PICTURE_LOOK_UP_GLIB)
#undef PICTURE_LOOK_UP_CHAFA
#undef PICTURE_LOOK_UP_GLIB
        return ok;
    }();
    why = failure;
    return loaded ? &lib : nullptr;
}

ChafaTermInfo* detected_term_info(const ChafaLibrary& lib) {
    gchar** envp = lib.g_get_environ();
    ChafaTermInfo* info = lib.chafa_term_db_detect(lib.chafa_term_db_get_default(), envp);
    // g_get_environ returns a copy of the environment, which has to be freed here.
    lib.g_strfreev(envp);
    return info;
}

} // namespace host
