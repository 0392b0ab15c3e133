/*
 * Tests which displays take connections right now by connecting to their sockets and closing them
 * at once, sending nothing. DISPLAY and WAYLAND_DISPLAY are each turned into a socket address and
 * tried, x11 first. A video driver set by the user settles desktop_reachable() before any
 * connection is attempted. No result is kept, so each call reads the environment and connects
 * afresh.
 */
#include "host/desktop.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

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
    // The path must fit together with its closing zero, which the copy takes along; a longer one
    // counts as not answering.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return connects(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// An X display named as "[host]:number[.screen]" takes connections: the
// local socket, or the TCP port of a forwarded one (SSH's localhost:10).
bool x_display_answers(const char* display) {
    std::string name(display);
    // The last colon parts host from number, and atoi stops at the dot: "localhost:10.0" gives
    // "localhost" and 10, tried at TCP port 6010.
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
    // A name can resolve to several addresses; the first that connects ends the walk.
    for (addrinfo* a = found; a && !ok; a = a->ai_next) ok = connects(a->ai_family, a->ai_addr, a->ai_addrlen);
    freeaddrinfo(found);
    return ok;
}

bool wayland_display_answers(const char* display) {
    std::string path(display);
    // front() needs a non-empty name, which set_variable() ensures. A relative one such as
    // "wayland-0" is looked for in XDG_RUNTIME_DIR.
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) return false;
        path = std::string(runtime) + "/" + path;
    }
    return local_socket_answers(path);
}

const char* set_variable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

std::string answering_desktop_drivers() {
    std::string drivers;
    const char* x = set_variable("DISPLAY");
    if (x && x_display_answers(x)) drivers = "x11";
    const char* wayland = set_variable("WAYLAND_DISPLAY");
    if (wayland && wayland_display_answers(wayland)) drivers += drivers.empty() ? "wayland" : ",wayland";
    return drivers;
}

std::string chosen_video_driver() {
    const char* chosen = set_variable("SDL_VIDEODRIVER");
    return chosen ? chosen : "";
}

bool desktop_reachable() { return !chosen_video_driver().empty() || !answering_desktop_drivers().empty(); }

} // namespace host
