// texrenew's spine: the title screen once, then jobs until the user stops or
// an error ends the program.
#pragma once

#include <array>
#include <string_view>

// 45 characters at row 1, column 20, so that it ends at column 64.
constexpr std::string_view title_line = "texrenew v3.1 - texture renamer by Ida Korvan";

// The 110 textures of the ZYB collection, alphabetical, 8 to a line.
extern const std::array<std::string_view, 110> catalogue_names;

// Exit statuses handed back to DOS.
constexpr int exit_after_no = 0;      // the user declined another job
constexpr int exit_after_error = 1;   // "Unknown error", after its key
constexpr int exit_keys_ended = 2;    // standard input ended while a key was awaited

void show_title_screen();

// texrenew's entry: the whole program; returns the exit status.
int run_converter();
