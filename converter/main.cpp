#include <unistd.h>

#include "converter/flow.h"
#include "pc/pc.h"

// Makes the PC for texrenew where it runs: the screen in the terminal when
// there is one, the keys from standard input (typed, or the bytes of a pipe
// or file); then the program itself.
int main() {
    pc::Config config = pc::program_config();
    const bool on_terminal = isatty(1);
    config.display = on_terminal ? pc::Display::terminal : pc::Display::none;
    config.keys = pc::KeySource::stdin_auto;
    pc::install(config);
    int status = run_converter();
    // without a terminal the last screen goes to standard output as text
    if (!on_terminal) pc::stdout_write(pc::text_screen_text());
    pc::shutdown();
    return status;
}
