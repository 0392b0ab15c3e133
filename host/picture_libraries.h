// The library that makes iTerm2 images and knows the terminals (libchafa
// with the few glib calls it needs), taken at run time when the terminal
// picture starts: a program that never shows one starts without it.  The
// headers give the functions' types only.
#pragma once

#include <chafa.h>

#include <string>

namespace host {

#define PICTURE_CHAFA_FUNCTIONS(X)                                                                                  \
    X(chafa_set_n_threads) X(chafa_get_n_actual_threads) X(chafa_term_db_get_default) X(chafa_term_db_detect)    \
    X(chafa_term_db_get_fallback_info) X(chafa_term_info_supplement) X(chafa_term_info_unref)                     \
    X(chafa_term_info_have_seq) X(chafa_canvas_config_new) X(chafa_canvas_config_unref)                          \
    X(chafa_canvas_config_set_geometry) X(chafa_canvas_config_set_cell_geometry)                                 \
    X(chafa_canvas_config_set_pixel_mode) X(chafa_canvas_config_set_canvas_mode) X(chafa_canvas_new)             \
    X(chafa_canvas_unref) X(chafa_canvas_draw_all_pixels) X(chafa_canvas_print)

#define PICTURE_GLIB_FUNCTIONS(X) X(g_get_environ) X(g_strfreev) X(g_string_free)

// libchafa's and glib's functions under their own names.
struct ChafaLibrary {
#define PICTURE_MEMBER(name) decltype(&::name) name = nullptr;
    PICTURE_CHAFA_FUNCTIONS(PICTURE_MEMBER)
    PICTURE_GLIB_FUNCTIONS(PICTURE_MEMBER)
#undef PICTURE_MEMBER
};

// Loaded once a process and kept; nullptr with the reason in `why` when the
// library or one of its functions is missing.
const ChafaLibrary* load_chafa(std::string& why);

// What the terminal database finds for this environment (the caller
// unrefs it).
ChafaTermInfo* detected_term_info(const ChafaLibrary& lib);

} // namespace host
