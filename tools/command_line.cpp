#include "tools/command_line.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/shown_name.h"

#include "project/version.h"

namespace command_line {

namespace {

// Values above this mark an option given by its long name only.
constexpr int long_only_base = 256;

// What --help and --version print, checked: a reader that left or a full
// disk is said, exit code 1.
int answer(const Tool& tool, const std::string& text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        const int error = errno;
        std::fprintf(stderr, "%s: cannot write: %s\n", tool.name, std::strerror(error));
        return 1;
    }
    return 0;
}

}  // namespace

int usage_error(const Tool& tool, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", tool.name, reason.c_str());
    std::fputs(tool.usage, stderr);
    return 2;
}

namespace {

// getopt_long's table of the tool's options, with --help and --version
// first, and the short options' string.
std::vector<option> getopt_table(std::span<const Option> options, std::string& short_options) {
    // ':' first: a missing value is told apart from an unknown option, and
    // getopt itself prints nothing.
    short_options = ":h";
    std::vector<option> table;
    table.push_back({"help", no_argument, nullptr, 'h'});
    table.push_back({"version", no_argument, nullptr, long_only_base - 1});
    for (size_t i = 0; i < options.size(); ++i) {
        const Option& o = options[i];
        const int val = o.short_name ? o.short_name : long_only_base + int(i);
        if (o.short_name) {
            short_options += o.short_name;
            if (o.takes_value) short_options += ':';
        }
        table.push_back({o.long_name, o.takes_value ? required_argument : no_argument, nullptr, val});
    }
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
}

}  // namespace

std::optional<int> read(const Tool& tool, std::span<const Option> options, int argc, char** argv, Parsed& out) {
    out = Parsed{};
    std::string short_options;
    const std::vector<option> table = getopt_table(options, short_options);
    bool help = false, version = false;
    optind = 0;  // a fresh scan, also when a test runs the tool twice in one process
    opterr = 0;
    for (;;) {
        int index = -1;
        const int c = getopt_long(argc, argv, short_options.c_str(), table.data(), &index);
        if (c == -1) break;
        if (c == '?') {
            // typed by the user: shown escaped, as every outside name is
            const std::string word = base::shown_name(argv[optind - 1]);
            if (word.rfind("--", 0) == 0)
                // optopt names the option when it is known but was given a value
                return usage_error(tool, word + (optopt ? ": takes no value" : ": no such option"));
            return usage_error(tool, std::string("-") + char(optopt) + ": no such option");
        }
        if (c == ':') {
            const std::string word = base::shown_name(argv[optind - 1]);
            return usage_error(tool, (word.rfind("--", 0) == 0 ? word : std::string("-") + char(optopt)) +
                                         ": needs a value");
        }
        if (c == 'h') {
            help = true;
            continue;
        }
        if (c == long_only_base - 1) {
            version = true;
            continue;
        }
        const Option* o = nullptr;
        if (c >= long_only_base) {
            o = &options[size_t(c - long_only_base)];
        } else {
            for (const Option& candidate : options)
                if (candidate.short_name == c) o = &candidate;
        }
        if (!o) continue;
        const std::string value = o->takes_value && optarg ? optarg : "";
        // Messages show the option the way its long form is written.
        std::string typed = std::string("--") + o->long_name;
        if (o->takes_value) typed += "=" + value;
        if (index < 0 && !o->takes_value) typed = std::string("-") + char(c);
        out.options.push_back({o->long_name, value, typed});
    }
    if (help) return answer(tool, tool.usage);
    if (version) return answer(tool, std::string(tool.name) + " " + CINERUN_PROJECT_VERSION + "\n");
    for (int i = optind; i < argc; ++i) out.operands.emplace_back(argv[i]);
    return std::nullopt;
}

bool whole_number(std::string_view text, long long lo, long long hi, long long& out) {
    if (text.empty() || text.size() > 18) return false;
    long long v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

bool ends_with_ci(std::string_view name, std::string_view tail) {
    if (name.size() < tail.size()) return false;
    const std::string_view end = name.substr(name.size() - tail.size());
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(end[i])) != std::tolower(static_cast<unsigned char>(tail[i])))
            return false;
    return true;
}

}  // namespace command_line
