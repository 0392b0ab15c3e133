#include "host/host.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/terminal_picture.h"
#include "host/window_backend.h"

namespace host {

namespace {

bool connects(int family, const sockaddr* address, socklen_t length) {
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = connect(fd, address, length) == 0;
    close(fd);
    return ok;
}

bool local_socket_answers(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return connects(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// An X display named as "[host]:number[.screen]" takes connections: the
// local socket, or the TCP port of a forwarded one (SSH's localhost:10).
// Found without the window library, which is loaded only for a window.
bool x_display_answers(const char* display) {
    std::string name(display);
    size_t colon = name.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host_name = name.substr(0, colon);
    int number = std::atoi(name.c_str() + colon + 1);
    if (host_name.empty() || host_name == "unix")
        return local_socket_answers("/tmp/.X11-unix/X" + std::to_string(number));
    if (host_name.front() == '/') return local_socket_answers(name.substr(0, name.find(':', 1))); // launchd-style path
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host_name.c_str(), std::to_string(6000 + number).c_str(), &hints, &found) != 0) return false;
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next) ok = connects(a->ai_family, a->ai_addr, a->ai_addrlen);
    freeaddrinfo(found);
    return ok;
}

bool wayland_display_answers(const char* display) {
    std::string path(display);
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) return false;
        path = std::string(runtime) + "/" + path;
    }
    return local_socket_answers(path);
}

bool display_reachable() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && *driver) return true; // the user has chosen where the window goes
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland && wayland_display_answers(wayland)) return true;
    const char* x = std::getenv("DISPLAY");
    return x && *x && x_display_answers(x);
}

} // namespace

Display graphics_screen_from_environment() {
    const char* chosen = std::getenv("CINERUN_SCREEN");
    if (chosen && *chosen) {
        if (std::strcmp(chosen, "window") == 0) return Display::window;
        if (std::strcmp(chosen, "terminal") == 0) return Display::terminal_picture;
        if (std::strcmp(chosen, "none") == 0) return Display::none;
        pc::note_stderr("CINERUN_SCREEN is window, terminal or none; the screen is chosen as without it.\n");
    }
    if (display_reachable()) return Display::window;
    if (isatty(1)) return Display::terminal_picture;
    // the window back end finds no desktop either and says so once, as
    // without the terminal picture; nothing is shown
    return Display::window;
}

void attach_graphics_screen(Display display) {
    std::unique_ptr<pc::Backend> backend;
    switch (display) {
    case Display::none:
    case Display::terminal: return; // the text screen's back end is attach()'s
    case Display::window: backend = make_window_backend(); break;
    case Display::terminal_picture: backend = make_terminal_picture_backend(); break;
    }
    if (backend) pc::attach_backend(std::move(backend));
}

void install_graphics_screen(const pc::Config& config, Display display) {
    pc::install(config);
    attach_graphics_screen(display);
}

} // namespace host
