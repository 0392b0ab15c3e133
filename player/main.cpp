#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "pc/config.h"
#include "pc/pc.h"
#include "pc/person_keys.h"
#include "player/player.h"
#include "project/version.h"

// "--help" or "--version" alone, when no file has that name, asks about the
// program rather than for an animation.
static bool about_asked(int argc, char** argv) {
    if (argc != 2 || access(argv[1], F_OK) == 0) return false;
    if (std::strcmp(argv[1], "--version") == 0)
        return std::printf("Cinerun %s (player %s)\n", CINERUN_PROJECT_VERSION, player_version) >= 0;
    return std::strcmp(argv[1], "--help") == 0 && std::fputs(usage_text, stdout) >= 0 &&
           std::printf("\n%sThe exit codes and the environment: man Cinerun\n", pc::person_keys_help().c_str()) >= 0;
}

int main(int argc, char** argv) {
    if (about_asked(argc, argv)) return 0;
    host::install_graphics_screen(pc::program_config(), host::graphics_screen_from_environment());
    int code = run_player(argc, argv);
    pc::shutdown();
    return code;
}
