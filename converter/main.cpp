#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "converter/flow.h"
#include "host/host.h"
#include "pc/attach.h"
#include "pc/config.h"
#include "pc/pc.h"
#include "project/version.h"

// The program takes nothing from its command line; "--help" or "--version"
// alone answers without starting the dialogue.
static bool about_asked(int argc, char** argv) {
    if (argc != 2) return false;
    if (std::strcmp(argv[1], "--version") == 0) return std::puts("texrenew " CINERUN_PROJECT_VERSION " (renamer 3.1)") >= 0;
    return std::strcmp(argv[1], "--help") == 0 &&
           std::fputs("Usage:  texrenew\n"
                      "\tAsks for an input texture file, an output file and automatic pathnames,\n"
                      "\tthen a new name for every texture chunk; keys from a pipe when standard\n"
                      "\tinput is not a terminal.  The dialogue and its piped use: man texrenew\n",
                      stdout) >= 0;
}

// Makes the PC for texrenew where it runs: the screen in the terminal when
// there is one (standard output, or the controlling terminal when only the
// keys come from one), the keys from standard input (typed, or the bytes of
// a pipe or file); then the program itself.
int main(int argc, char** argv) {
    if (about_asked(argc, argv)) return 0;
    pc::Config config = pc::program_config();
    const bool output_on_terminal = isatty(1);
    config.keys = pc::KeySource::stdin_auto;
    host::install(config, output_on_terminal || isatty(0) ? host::Display::terminal : host::Display::none);
    int status = run_converter();
    // standard output that is no terminal gets the last screen as text
    if (!output_on_terminal) pc::stdout_write(pc::text_screen_text());
    pc::shutdown();
    return status;
}
