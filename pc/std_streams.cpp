// Standard output and error: the program's output captured for a test, kept
// by a back end that shows something else on the terminal, or written out.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include <unistd.h>

#include "base/shown_name.h"
#include "pc/machine_state.h"
#include "pc/posix_io.h"

namespace pc {

void stdout_write(std::string_view text) {
    Machine& machine = current_machine();
    if (machine.instruments.capture_stdout) {
        machine.captured.append(text);
        return;
    }
    for (const auto& b : machine.backends)
        if (b.backend->keep_output(text)) return;
    // a closed pipe or a full disk loses the rest, as it did under DOS
    write_all(1, text);
}

void stdout_printf(const char* format, ...) {
    char small[512];
    va_list ap;
    va_start(ap, format);
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0) {
        va_end(ap2);
        return;
    }
    if (size_t(n) < sizeof small) {
        va_end(ap2);
        stdout_write(std::string_view(small, size_t(n)));
        return;
    }
    std::string big(size_t(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, ap2);
    va_end(ap2);
    big.resize(size_t(n));
    stdout_write(big);
}

std::string& captured_stdout() { return current_machine().captured; }

std::string stdout_name(std::string_view name) {
    const bool captured = installed() && current_machine().instruments.capture_stdout;
    return !captured && isatty(1) ? base::shown_name(name) : std::string(name);
}

std::string stderr_name(std::string_view name) { return base::shown_name(name); }

void note_stderr(std::string_view text) {
    if (installed() && current_machine().instruments.capture_stdout) return; // tests keep quiet
    write_all(2, text);
}

} // namespace pc
