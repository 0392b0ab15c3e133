// How every companion tool reads its command line: GNU options through
// getopt_long, so that `--opt VALUE` and `--opt=VALUE` both work, options may
// stand before or after the files, `--` ends them, and -h/--help and --version
// are answered the same way everywhere.  A command line a tool cannot use is
// told the same way too: the reason first, then the usage, on standard error,
// exit code 2.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace command_line {

struct Option {
    const char* long_name;  // without its dashes
    char short_name = 0;    // 0: none
    bool takes_value = false;
};

struct Tool {
    const char* name;   // what its messages begin with
    const char* usage;  // the whole of --help
};

struct Given {
    std::string name;   // the option's long name, whichever form was typed
    std::string value;  // empty for an option without a value
    std::string typed;  // as typed ("--scale=9", "-d"), for messages
};

struct Parsed {
    std::vector<Given> options;         // in the order given
    std::vector<std::string> operands;  // the files, in the order given
};

// Reads argv.  Returns the exit code when the command line has been answered
// (--help, --version: 0; 1 when standard output cannot take the answer) or
// refused (2, reason and usage on standard error, the option shown escaped);
// std::nullopt when the tool goes on with `out`.
std::optional<int> read(const Tool& tool, std::span<const Option> options, int argc, char** argv, Parsed& out);

// The reason, then the usage, on standard error; returns 2.
int usage_error(const Tool& tool, const std::string& reason);

// A whole number from `lo` to `hi`, all of `text` (no sign, no spaces).
bool whole_number(std::string_view text, long long lo, long long hi, long long& out);

// `name` ends in `tail`, ASCII case ignored (".GIF" is a GIF).
bool ends_with_ci(std::string_view name, std::string_view tail);

}  // namespace command_line
