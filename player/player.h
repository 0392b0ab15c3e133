// Cinerun's entry: the whole program from command line to exit code, and
// the phases it runs in, so that a tool that plays a file the way the
// player does runs the player's own steps and messages.
#pragma once

#include "player/playback.h"

int run_player(int argc, char** argv);

// Exit statuses handed back to DOS.
constexpr int exit_played = 0;        // playback ended, or a short file summed up without playing
constexpr int exit_cannot_play = 10;  // the file cannot be opened, read, held in memory or shown
constexpr int exit_cannot_start = 20; // no file named, or no conventional memory for the block

// What the banner and --version give as the version, and the usage text
// that follows the banner when no file is named and that --help begins with.
inline constexpr char player_version[] = "3.02";
inline constexpr char usage_text[] = "Usage:  Cinerun FileName.FLC [-options]\n"
                                     "\nOptions:\n"
                                     "\t-d   play directly from disk (don't load into RAM)\n";

// The phases, in the order run_player takes them.  Each prints the player's
// message when it fails.

// A new run: every state back to its start, and the conventional-memory
// block.  0, or exit_cannot_start.
int start_player();

enum class LoadEnd {
    ready,
    failed,     // the player's exit code is exit_cannot_play
    short_file, // the whole-file read came up short: nothing is played
};
// The file checked, the buffers taken, the delay from the header and, in
// memory mode, the whole file read.  Set player.disk_mode before.
LoadEnd load_animation(const char* name);

// The graphics screen for the picture.  false: the exit code is exit_cannot_play.
bool open_screen();

// One pass from where the next one starts, over the file in memory or on
// disk, whichever the load chose.
PassEnd play_pass(const PassHooks& hooks = {});

// After the last pass: the file closed in disk mode (memory mode closed it
// when it was read).
void end_playback();
