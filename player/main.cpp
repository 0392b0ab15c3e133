#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/host.h"
#include "pc/config.h"
#include "pc/pc.h"
#include "pc/person_keys.h"
#include "player/player.h"
#include "project/version.h"

// What --help and --version print, checked: a reader that left or a full
// disk is said, exit code 1, as the companion tools answer.
static int answer(const std::string& text) {
    std::signal(SIGPIPE, SIG_IGN);
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "Cinerun: cannot write: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

// "--help" or "--version" alone, when no file has that name, asks about the
// program rather than for an animation: the exit code, or -1.
static int about_asked(int argc, char** argv) {
    if (argc != 2 || access(argv[1], F_OK) == 0) return -1;
    if (std::strcmp(argv[1], "--version") == 0)
        return answer(std::string("Cinerun ") + CINERUN_PROJECT_VERSION + " (player " + player_version + ")\n");
    if (std::strcmp(argv[1], "--help") != 0) return -1;
    return answer(std::string(usage_text) + "\n" + pc::person_keys_help() + "The exit codes and the environment: man Cinerun\n");
}

int main(int argc, char** argv) {
    if (const int code = about_asked(argc, argv); code >= 0) return code;
    host::install_graphics_screen(pc::program_config(), host::graphics_screen_from_environment());
    int code = run_player(argc, argv);
    pc::shutdown();
    return code;
}
