// Cinerun's entry: the whole program from command line to exit code.
#pragma once

int run_player(int argc, char** argv);
