// Cinerun's entry: the whole program from command line to exit code, and
// the phases it runs in, so that a tool that plays a file the way the
// player does runs the player's own steps and messages.
#pragma once

#include "player/playback.h"

int run_player(int argc, char** argv);

// The phases, in the order run_player takes them.  Each prints the player's
// message when it fails.

// A new run: every state back to its start, and the conventional-memory
// block.  0, or the exit code 20.
int start_player();

enum class LoadEnd {
    ready,
    failed,     // the player's exit code is 10
    short_file, // the whole-file read came up short: nothing is played
};
// The file checked, the buffers taken, the delay from the header and, in
// memory mode, the whole file read.  Set player.disk_mode before.
LoadEnd load_animation(const char* name);

// The graphics screen for the picture.  false: the exit code is 10.
bool open_screen();

// One pass from where the next one starts, over the file in memory or on
// disk, whichever the load chose.
PassEnd play_pass(const PassHooks& hooks = {});

// After the last pass: the file closed in disk mode (memory mode closed it
// when it was read).
void end_playback();
