#include "pc/pc.h"
#include "player/player.h"

int main(int argc, char** argv) {
    pc::install(pc::program_config());
    int code = run_player(argc, argv);
    pc::shutdown();
    return code;
}
