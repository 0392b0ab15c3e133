// libpng for the snapshot key, taken at run time when the first snapshot is
// written: Cinerun starts without it and zlib, which it draws in.  The
// header gives the functions' types and the version they were built for.
#pragma once

#include <png.h>

#include <string>

namespace host {

#define SNAPSHOT_PNG_FUNCTIONS(X)                                                                                   \
    X(png_create_write_struct) X(png_create_info_struct) X(png_destroy_write_struct)          \
    X(png_init_io) X(png_set_IHDR) X(png_write_info) X(png_write_row) X(png_write_end)

// libpng's functions under their own names.
struct PngLibrary {
#define SNAPSHOT_PNG_MEMBER(name) decltype(&::name) name = nullptr;
    SNAPSHOT_PNG_FUNCTIONS(SNAPSHOT_PNG_MEMBER)
#undef SNAPSHOT_PNG_MEMBER
};

#define SNAPSHOT_PNG_TEXT(x) #x
#define SNAPSHOT_PNG_NAME(major, minor, so) "libpng" SNAPSHOT_PNG_TEXT(major) SNAPSHOT_PNG_TEXT(minor) ".so." SNAPSHOT_PNG_TEXT(so)
// The library of the headers' version ("libpng16.so.16"): another one's
// structures would not match.
inline constexpr const char* png_library_name =
    SNAPSHOT_PNG_NAME(PNG_LIBPNG_VER_MAJOR, PNG_LIBPNG_VER_MINOR, PNG_LIBPNG_VER_SONUM);
#undef SNAPSHOT_PNG_NAME
#undef SNAPSHOT_PNG_TEXT

// The library `name`, loaded at its first call and kept for the process;
// nullptr with the reason in `why` when it or one of its functions is
// missing (asked again, the same answer).
const PngLibrary* load_png(std::string& why, const char* name = png_library_name);

} // namespace host
