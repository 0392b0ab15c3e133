/*
 * Hands the command line to the player, unless it is a lone --help or --version, which is answered
 * here. The PC is set up before the player runs and shut down after it, whatever exit code comes
 * back.
 */
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "pc/config.h"
#include "pc/pc.h"
#include "player/player.h"
#include "project/version.h"

// "--help" or "--version" alone, when no file has that name, asks about the
// program rather than for an animation.
static bool about_asked(int argc, char** argv) {
    // A file that really is called --help or --version exists for access, so it goes to the player
    // as an animation.
    if (argc != 2 || access(argv[1], F_OK) == 0) return false;
    // printf and fputs return a negative number on failure, so true means the text was accepted;
    // on false main carries on into run_player.
    if (std::strcmp(argv[1], "--version") == 0)
        return std::printf("Cinerun %s (player %s)\n", CINERUN_PROJECT_VERSION, player_version) >= 0;
    return std::strcmp(argv[1], "--help") == 0 && std::fputs(usage_text, stdout) >= 0 &&
           std::fputs("\nKeys:\n"
                      "  Esc, q             end playback (q in the window or the terminal picture)\n"
                      "  0                  no wait between pictures; 1 (slowest) to 9 set the wait\n"
                      "  Space              pause and resume\n"
                      "  .                  while paused: the next picture\n"
                      "  ,                  while paused: the picture before\n"
                      "  s                  save the screen as FILE-NNNN.png in the current folder\n"
                      "  F11, Alt+Enter, f  fullscreen on and off (in the window)\n"
                      "  z                  the picture's own area or the whole screen mode (in the window)\n"
                      "The exit codes and the environment: man Cinerun\n",
                      stdout) >= 0;
}

int main(int argc, char** argv) {
    if (about_asked(argc, argv)) return 0;
    // Must come before run_player, whose first step already asks pc for the base of low memory.
    host::install_graphics_screen(pc::program_config(), host::graphics_screen_from_environment());
    int code = run_player(argc, argv);
    pc::shutdown();
    return code;
}
