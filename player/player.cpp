#include "player/player.h"

#include "pc/pc.h"

int run_player(int, char**) {
    pc::stdout_write("\nFLC/FLI Animation Player for Montaqua.\n");
    return 20;
}
