#include <unistd.h>

#include "converter/flow.h"
#include "host/host.h"
#include "pc/pc.h"

// Makes the PC for texrenew where it runs: the screen in the terminal when
// there is one, the keys from standard input (typed, or the bytes of a pipe
// or file); then the program itself.
int main() {
    pc::Config config = pc::program_config();
    const bool on_terminal = isatty(1);
    config.keys = pc::KeySource::stdin_auto;
    host::install(config, on_terminal ? host::Display::terminal : host::Display::none);
    int status = run_converter();
    // without a terminal the last screen goes to standard output as text
    if (!on_terminal) pc::stdout_write(pc::text_screen_text());
    pc::shutdown();
    return status;
}
