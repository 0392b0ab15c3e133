#include "host/host.h"
#include "pc/pc.h"
#include "player/player.h"

int main(int argc, char** argv) {
    host::install(pc::program_config(), host::Display::window);
    int code = run_player(argc, argv);
    pc::shutdown();
    return code;
}
