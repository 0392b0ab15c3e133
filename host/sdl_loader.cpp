/*
 * Fills two tables of function pointers at run time, one for SDL and one for the Xlib calls made
 * beside it. Each is filled once and shared by the whole process. A missing SDL function makes
 * load_sdl fail as a whole, while a missing Xlib function only makes the X11Names methods that
 * need it do nothing or answer true.
 */
#include "host/sdl_loader.h"

#ifdef HAVE_SDL2

#include <dlfcn.h>

#include <cctype>
#include <cstdint>

namespace host {

const Sdl* load_sdl(std::string& why) {
    static Sdl sdl;
    static bool tried = false, loaded = false;
    static std::string failure;
    if (!tried) {
        // Set before the attempt, so a failed load is not tried again: later calls return nullptr
        // with the same reason.
        tried = true;
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* error = dlerror();
            failure = error ? error : "libSDL2-2.0.so.0 cannot be loaded";
        } else {
            loaded = true;
// The first missing function clears loaded, which skips the remaining lookups and keeps that
// function's name in failure.
#define WINDOW_SDL_LOOK_UP(name)                                                                                    \
    if (loaded && !(sdl.name = reinterpret_cast<decltype(sdl.name)>(dlsym(library, "SDL_" #name)))) {              \
        loaded = false;                                                                                             \
        failure = "libSDL2 lacks SDL_" #name;                                                                       \
    }
            WINDOW_SDL_FUNCTIONS(WINDOW_SDL_LOOK_UP)
#undef WINDOW_SDL_LOOK_UP
        }
    }
    why = failure;
    return loaded ? &sdl : nullptr;
}

#if defined(SDL_VIDEO_DRIVER_X11)

X11Names::X11Names() {
    // RTLD_NOLOAD gives a handle only when libX11 is already in the process. Built before that,
    // the object keeps null pointers for good, so x11_names() must first be called after SDL has
    // loaded its X driver.
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!x11) return;
    set_class_hint = reinterpret_cast<decltype(set_class_hint)>(dlsym(x11, "XSetClassHint"));
    set_icon_name = reinterpret_cast<decltype(set_icon_name)>(dlsym(x11, "XSetIconName"));
    intern_atom = reinterpret_cast<decltype(intern_atom)>(dlsym(x11, "XInternAtom"));
    change_property = reinterpret_cast<decltype(change_property)>(dlsym(x11, "XChangeProperty"));
    flush = reinterpret_cast<decltype(flush)>(dlsym(x11, "XFlush"));
    query_extension = reinterpret_cast<decltype(query_extension)>(dlsym(x11, "XQueryExtension"));
    get_window_property = reinterpret_cast<decltype(get_window_property)>(dlsym(x11, "XGetWindowProperty"));
    free = reinterpret_cast<decltype(free)>(dlsym(x11, "XFree"));
}

bool X11Names::window_manager(::Display* d) const {
    // unknown: take it that one runs, as the desktops people use have one
    if (!intern_atom || !get_window_property || !free) return true;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom check = intern_atom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const int got =
        get_window_property(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format, &items, &after, &data);
    // Xlib returns Success for a property that does not exist too, with no items, so the status
    // alone proves nothing.
    const bool named = got == Success && items > 0 && data;
    if (data) free(data);
    return named;
}

void X11Names::set_class(::Display* d, ::Window w, const std::string& name) const {
    if (!usable()) return;
    std::string instance = name, group = name;
    if (!group.empty()) group[0] = char(std::toupper(uint8_t(group[0])));
    // The hint only points into the two local strings, so both must live until set_class_hint
    // returns.
    XClassHint hint{instance.data(), group.data()};
    set_class_hint(d, w, &hint);
    flush(d);
}

void X11Names::set_icon(::Display* d, ::Window w, const std::string& name) const {
    if (!usable()) return;
    set_icon_name(d, w, name.c_str());
    // Format 8 means the data is counted in bytes, hence name.size(); this is the UTF-8 name
    // beside the older one set above.
    change_property(d, w, intern_atom(d, "_NET_WM_ICON_NAME", False), intern_atom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(name.data()), int(name.size()));
    flush(d);
}

bool X11Names::gl_on_card(::Display* d) const {
    if (!query_extension) return true; // cannot tell: ask OpenGL itself
    int opcode, event, error;
    // One extension present is enough; the three output numbers are required by the call but not
    // used.
    for (const char* extension : {"DRI3", "DRI2", "NV-GLX"})
        if (query_extension(d, extension, &opcode, &event, &error)) return true;
    return false;
}

const X11Names& x11_names() {
    // The constructor's lookups run at the first call, not at program start.
    static X11Names names;
    return names;
}

#endif

} // namespace host

#endif // HAVE_SDL2
