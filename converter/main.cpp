#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "converter/flow.h"
#include "host/host.h"
#include "pc/attach.h"
#include "pc/config.h"
#include "pc/pc.h"
#include "project/version.h"

// What --help and --version print, checked: a reader that left or a full
// disk is said, exit code 1, as the companion tools answer.
static int answer(const char* text) {
    std::signal(SIGPIPE, SIG_IGN);
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "texrenew: cannot write: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

// The program takes nothing from its command line; "--help" or "--version"
// alone answers without starting the dialogue: the exit code, or -1.
static int about_asked(int argc, char** argv) {
    if (argc != 2) return -1;
    if (std::strcmp(argv[1], "--version") == 0) return answer("texrenew " CINERUN_PROJECT_VERSION " (renamer 3.1)\n");
    if (std::strcmp(argv[1], "--help") != 0) return -1;
    return answer("Usage:  texrenew\n"
                  "\tAsks for an input texture file, an output file and automatic pathnames,\n"
                  "\tthen a new name for every texture chunk; keys from a pipe when standard\n"
                  "\tinput is not a terminal.  The dialogue and its piped use: man texrenew\n");
}

// Makes the PC for texrenew where it runs: the screen in the terminal when
// there is one (standard output, or the controlling terminal when only the
// keys come from one), the keys from standard input (typed, or the bytes of
// a pipe or file); then the program itself.
int main(int argc, char** argv) {
    if (const int code = about_asked(argc, argv); code >= 0) return code;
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
