// One loop of an animation as an animated GIF or WebP that keeps its
// timing: flcexport FILE OUT [-d] [--timing=file|player | --ms=N | --fps=N]
// [--scale=N] [--aspect=4:3|1:1] [--loops=N] [--quality=N]
//
// The first pass is played as the player plays it (from memory, or frame by
// frame from disk with -d); its pictures become the frames of one loop that
// repeats for ever (or --loops times), each frame as long as the file's
// speed says (or as the player shows it, or as the command line says), in
// whole units of the format chosen so that the running total stays within
// half a unit of the exact time, and each pixel as tall as the player's
// screen shows it.  The output is written as every named output is
// (output/output_file.h): beside the file OUT leads to and renamed over it
// when complete, or straight into a device or FIFO.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "output/output_file.h"
#include "pc/config.h"
#include "tools/command_line.h"
#include "tools/tool_report.h"
#include "tools/exporter.h"
#include "tools/one_pass.h"

namespace {

const char usage[] =
    "Usage:  flcexport FILE OUT [-d] [--timing=file|player] [--scale=N]\n"
    "                 [--aspect=4:3|1:1] [--ms=N | --fps=N] [--loops=N] [--quality=N]\n"
    "\tOUT.gif or OUT.webp : one loop of the animation, looping for ever unless --loops says\n"
    "\t-d                  read the file frame by frame from disk\n"
    "\t--timing=file       each picture as long as the header's speed says (the default)\n"
    "\t--timing=player     each picture as long as the player shows it\n"
    "\t--ms=N, --fps=N     each picture N ms, or N pictures a second, whatever the file says\n"
    "\t--scale=N           each pixel N times as wide and high, N from 1 to 8\n"
    "\t--aspect=4:3        pixels as tall as on the player's 4:3 screen (the default for 320 x 200)\n"
    "\t--aspect=1:1        square pixels (the default for the larger modes)\n"
    "\t--loops=N           the animation plays N times in all; 0, the default, for ever\n"
    "\t--quality=N         a lossy .webp of quality 0 to 100 (lossless without it)\n";

const command_line::Tool tool{"flcexport", usage};

const command_line::Option options[] = {
    {"disk", 'd', false},
    {"from-disk", 'D', false}, // the player's own -D
    {"timing", 0, true},
    {"scale", 0, true},
    {"aspect", 0, true},
    {"ms", 0, true},
    {"fps", 0, true},
    {"loops", 0, true},
    {"quality", 0, true},
};

void warn_about_delays(const ExportReport& r, ExportKind kind) {
    // "1 frame is ... it is", "2 frames are ... they are"
    const auto frames = [](unsigned long long n, const char* one, const char* many) {
        return std::to_string(n) + (n == 1 ? " frame " : " frames ") + (n == 1 ? one : many);
    };
    if (r.raised_short)
        std::fprintf(stderr,
                     "flcexport: %s shorter than 2 hundredths of a second, which browsers show at 10 "
                     "hundredths; %s written as 2 hundredths (a .webp keeps %s time)\n",
                     frames(r.raised_short, "is", "are").c_str(), r.raised_short == 1 ? "it is" : "they are",
                     r.raised_short == 1 ? "its" : "their");
    if (r.raised_zero)
        std::fprintf(stderr, "flcexport: %s no time of %s own; %s written as 1 ms\n",
                     frames(r.raised_zero, "has", "have").c_str(), r.raised_zero == 1 ? "its" : "their",
                     r.raised_zero == 1 ? "it is" : "they are");
    if (r.cut_long)
        std::fprintf(stderr, "flcexport: %s longer than a %s frame can be; %s cut to %s\n",
                     frames(r.cut_long, "is", "are").c_str(), kind == ExportKind::gif ? "GIF" : "WebP",
                     r.cut_long == 1 ? "it is" : "they are", kind == ExportKind::gif ? "655.35 s" : "16777.215 s");
}

const char* plural(unsigned long long n) { return n == 1 ? "" : "s"; }

struct Request {
    std::string file, out;
    bool from_disk = false;
    ExportOptions options;
};

// One option's value into the request; an exit code when it is refused.
// `timing` is the option that set the timing so far, "" for none.
std::optional<int> take_option(const command_line::Given& g, Request& request, std::string& timing) {
    ExportOptions& o = request.options;
    long long n = 0;
    const bool sets_timing = g.name == "timing" || g.name == "ms" || g.name == "fps";
    if (sets_timing && !timing.empty() && timing != g.typed)
        return command_line::usage_error(tool, shown(timing) + " and " + shown(g.typed) + ": give one timing only");
    if (sets_timing) timing = g.typed;
    if (g.name == "disk" || g.name == "from-disk") request.from_disk = true;
    else if (g.name == "timing" && g.value == "file") o.timing = ExportTiming::file;
    else if (g.name == "timing" && g.value == "player") o.timing = ExportTiming::player;
    else if (g.name == "timing") return command_line::usage_error(tool, shown(g.typed) + ": the timing is file or player");
    else if (g.name == "scale") {
        if (!command_line::whole_number(g.value, 1, 8, n))
            return command_line::usage_error(tool, shown(g.typed) + ": the scale must be 1 to 8");
        o.scale = int(n);
    } else if (g.name == "aspect") {
        if (g.value != "4:3" && g.value != "1:1")
            return command_line::usage_error(tool, shown(g.typed) + ": the aspect is 4:3 or 1:1");
        o.aspect = g.value == "4:3" ? ExportAspect::four_by_three : ExportAspect::square;
    } else if (g.name == "ms") {
        if (!command_line::whole_number(g.value, 1, 16777215, n))
            return command_line::usage_error(tool, shown(g.typed) + ": the time must be 1 to 16777215 ms");
        o.timing = ExportTiming::given;
        o.picture_time = {uint64_t(n), 1000};
    } else if (g.name == "fps") {
        if (!command_line::whole_number(g.value, 1, 1000, n))
            return command_line::usage_error(tool, shown(g.typed) + ": the rate must be 1 to 1000 pictures a second");
        o.timing = ExportTiming::given;
        o.picture_time = {1, uint64_t(n)};
    } else if (g.name == "loops") {
        if (!command_line::whole_number(g.value, 0, 65535, n))
            return command_line::usage_error(tool, shown(g.typed) + ": the loops must be 0 (for ever) to 65535");
        o.loops = int(n);
    } else if (g.name == "quality") {
        if (!command_line::whole_number(g.value, 0, 100, n))
            return command_line::usage_error(tool, shown(g.typed) + ": the quality must be 0 to 100");
        o.webp_quality = int(n);
    }
    return std::nullopt;
}

// The command line as a request; an exit code when it is answered or
// refused instead.
std::optional<int> read_request(int argc, char** argv, Request& request) {
    command_line::Parsed parsed;
    if (auto answered = command_line::read(tool, options, argc, argv, parsed)) return answered;
    std::string timing;
    for (const command_line::Given& g : parsed.options)
        if (auto refused = take_option(g, request, timing)) return refused;
    const std::vector<std::string>& names = parsed.operands;
    if (names.size() > 2)
        return command_line::usage_error(tool, shown(names[2]) + ": one argument too many; FILE and OUT are all it takes");
    if (names.size() != 2)
        return command_line::usage_error(tool, names.empty() ? "FILE and OUT are missing" : "OUT is missing");
    request.file = names[0];
    request.out = names[1];
    const bool gif = command_line::ends_with_ci(request.out, ".gif");
    if (!gif && !command_line::ends_with_ci(request.out, ".webp"))
        return command_line::usage_error(tool, shown(request.out) + ": OUT must end in .gif or .webp");
    if (gif && request.options.webp_quality >= 0)
        return command_line::usage_error(tool, "--quality=" + std::to_string(request.options.webp_quality) +
                                                   ": only a .webp has a quality; a .gif keeps every colour");
    request.options.kind = gif ? ExportKind::gif : ExportKind::webp;
    return std::nullopt;
}

// What the export met, on standard error; the exit code.
int tell_failure(const Request& q, const ExportReport& r, const output::OutputFile& written) {
    if (r.no_pictures) std::fprintf(stderr, "flcexport: no picture in the first pass of %s\n", shown(q.file).c_str());
    if (r.code == 1) {
        const std::string why = !r.error.empty() ? r.error : written.error() ? std::strerror(written.error()) : "write error";
        std::fprintf(stderr, "flcexport: cannot write %s: %s\n", shown(q.out).c_str(), why.c_str());
    }
    return r.code;
}

int run(int argc, char** argv) {
    Request q;
    if (auto code = read_request(argc, argv, q)) return *code;
    // known before the whole animation is encoded for nothing
    std::error_code ec;
    if (std::filesystem::is_directory(q.out, ec)) {
        std::fprintf(stderr, "flcexport: cannot write %s: it is a folder\n", shown(q.out).c_str());
        return 1;
    }

    // a signal that ends the export takes the file written aside with it
    output::OutputFile written;
    auto sink = [&](const uint8_t* bytes, size_t size) { return written.write(bytes, size); };
    const ExportReport r =
        export_animation(q.file.c_str(), q.from_disk, q.options, sink, [&] { return written.open(q.out); });
    if (r.code == 0 && !written.commit()) {
        std::fprintf(stderr, "flcexport: cannot write %s: %s\n", shown(q.out).c_str(), std::strerror(written.error()));
        return 1;
    }
    if (r.code != 0) return tell_failure(q, r, written);
    const DamageSeen damage = report_damage("flcexport", q.file, r.decoded, one_pass::loaded_file());
    warn_about_delays(r, q.options.kind);
    const uint32_t ups = units_per_second(q.options.kind);
    const auto pictures = static_cast<unsigned long long>(r.pictures), frames = static_cast<unsigned long long>(r.frames);
    char line[160];
    std::snprintf(line, sizeof line, "flcexport: %llu picture%s as %llu frame%s of %d x %d, %.*f s a loop, written to ",
                  pictures, plural(pictures), frames, plural(frames), r.width, r.height,
                  q.options.kind == ExportKind::gif ? 2 : 3, double(r.total_units) / ups);
    if (!print_line("flcexport", line + shown_on_stdout(q.out) + "\n")) return 1;
    // written, but from a file that is not all there
    return damage == DamageSeen::short_file ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    // a reader that leaves is a failed write, said and exit 1, not a death
    std::signal(SIGPIPE, SIG_IGN);
    pc::Config config; // one ordinary PC, nothing shown, no keys
    pc::install(config);
    int code = run(argc, argv);
    pc::shutdown();
    return code;
}
