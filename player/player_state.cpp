/*
 * Holds the single player record and resets it with its lower layers.
 */
#include "player/player_state.h"

#include "display/display.h"
#include "runtime/real_mode.h"

PlayerState player;

void reset_player_state() {
    reset_real_mode();
    reset_display();
    player = PlayerState{};
}
