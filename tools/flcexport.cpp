// One loop of an animation as an animated GIF or WebP that keeps its
// timing: flcexport FILE OUT [-d] [--timing=file|player] [--scale=N]
//
// The first pass is played as the player plays it (from memory, or frame by
// frame from disk with -d); its pictures become the frames of one loop that
// repeats for ever, each frame as long as the file's speed says (or as the
// player shows it), in whole units of the format chosen so that the running
// total stays within half a unit of the exact time.  The output is written
// as every named output is (output/output_file.h): beside the file OUT
// leads to and renamed over it when complete, or straight into a device or
// FIFO.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "inspect/pc_inspect.h"
#include "output/output_file.h"
#include "tools/about.h"
#include "tools/flcinfo_scan.h"
#include "tools/exporter.h"
#include "tools/one_pass.h"

namespace {

const char usage[] =
    "Usage:  flcexport FILE OUT [-d] [--timing=file|player] [--scale=N]\n"
    "\tOUT.gif or OUT.webp : one loop of the animation, looping for ever\n"
    "\t-d                  read the file frame by frame from disk\n"
    "\t--timing=file       each picture as long as the header's speed says (the default)\n"
    "\t--timing=player     each picture as long as the player shows it\n"
    "\t--scale=N           each pixel N x N, N from 1 to 8\n";

bool ends_with(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

void warn_about_delays(const ExportReport& r, ExportKind kind) {
    if (r.raised_short)
        std::fprintf(stderr,
                     "flcexport: %llu frames are shorter than 2 hundredths of a second, which browsers show at 10 "
                     "hundredths; they are written as 2 hundredths (a .webp keeps their time)\n",
                     static_cast<unsigned long long>(r.raised_short));
    if (r.raised_zero)
        std::fprintf(stderr, "flcexport: %llu frames have no time of their own; they are written as 1 ms\n",
                     static_cast<unsigned long long>(r.raised_zero));
    if (r.cut_long)
        std::fprintf(stderr, "flcexport: %llu frames are longer than a %s frame can be; they are cut to %s\n",
                     static_cast<unsigned long long>(r.cut_long), kind == ExportKind::gif ? "GIF" : "WebP",
                     kind == ExportKind::gif ? "655.35 s" : "16777.215 s");
}

// One line on standard error when the file holds damage that the pass cut
// short; nothing for a sound file.  The frames the pass decoded are not
// decoded again: that was half the time of a run that writes no picture.
void report_damage(const std::string& file, const std::vector<flc::FrameDamage>& decoded) {
    const flcinfo::Finding f = flcinfo::scan_file_after_pass(file, decoded, one_pass::loaded_file());
    if (flcinfo::verdict_code(f) != 1) return;
    std::fprintf(stderr, "%s: %s: %s\n", "flcexport", file.c_str(), flcinfo::describe_damage(f).c_str());
}

// A command line it cannot use: the reason first, then the usage, on
// standard error.
int usage_error(const std::string& reason) {
    std::fprintf(stderr, "flcexport: %s\n", reason.c_str());
    std::fputs(usage, stderr);
    return 2;
}

const char* plural(unsigned long long n) { return n == 1 ? "" : "s"; }

int run(int argc, char** argv) {
    bool from_disk = false;
    ExportOptions options;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (answered_about(a, "flcexport", usage)) return 0;
        if (a == "-d" || a == "-D") from_disk = true;
        else if (a == "--timing=file") options.timing = ExportTiming::file;
        else if (a == "--timing=player") options.timing = ExportTiming::player;
        else if (a.rfind("--timing=", 0) == 0) return usage_error(a + ": the timing is file or player");
        else if (a.rfind("--scale=", 0) == 0) {
            if (a.size() != 9 || a[8] < '1' || a[8] > '8') return usage_error(a + ": the scale must be 1 to 8");
            options.scale = a[8] - '0';
        } else if (a.size() > 1 && a[0] == '-') return usage_error(a + ": no such option");
        else if (names.size() == 2) return usage_error(a + ": one argument too many; FILE and OUT are all it takes");
        else names.push_back(a);
    }
    if (names.size() != 2) return usage_error(names.empty() ? "FILE and OUT are missing" : "OUT is missing");
    const bool gif = ends_with(names[1], ".gif");
    const bool webp = ends_with(names[1], ".webp");
    if (!gif && !webp) return usage_error(names[1] + ": OUT must end in .gif or .webp");
    options.kind = gif ? ExportKind::gif : ExportKind::webp;
    const std::string& out = names[1];
    // known before the whole animation is encoded for nothing
    std::error_code ec;
    if (std::filesystem::is_directory(out, ec)) {
        std::fprintf(stderr, "flcexport: cannot write %s: it is a folder\n", out.c_str());
        return 1;
    }

    // a signal that ends the export takes the file written aside with it
    output::OutputFile written;
    auto sink = [&](const uint8_t* bytes, size_t size) { return written.write(bytes, size); };
    const ExportReport r = export_animation(names[0].c_str(), from_disk, options, sink, [&] { return written.open(out); });
    if (r.code == 0 && !written.commit()) {
        std::fprintf(stderr, "flcexport: cannot write %s: %s\n", out.c_str(), std::strerror(written.error()));
        return 1;
    }
    if (r.short_file)
        std::fprintf(stderr, "flcexport: %s is shorter than its header says; -d plays what it holds\n", names[0].c_str());
    if (r.no_pictures) std::fprintf(stderr, "flcexport: no picture in the first pass of %s\n", names[0].c_str());
    if (r.code == 1) {
        const std::string why = !r.error.empty() ? r.error : written.error() ? std::strerror(written.error()) : "write error";
        std::fprintf(stderr, "flcexport: cannot write %s: %s\n", out.c_str(), why.c_str());
    }
    if (r.code != 0) return r.code;
    report_damage(names[0], r.decoded);
    warn_about_delays(r, options.kind);
    const uint32_t ups = units_per_second(options.kind);
    const auto pictures = static_cast<unsigned long long>(r.pictures), frames = static_cast<unsigned long long>(r.frames);
    std::printf("flcexport: %llu picture%s as %llu frame%s of %d x %d, %.*f s a loop, written to %s\n", pictures,
                plural(pictures), frames, plural(frames), r.width, r.height, gif ? 2 : 3, double(r.total_units) / ups,
                out.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    pc::Config config; // one ordinary PC, nothing shown, no keys
    pc::install(config);
    int code = run(argc, argv);
    pc::shutdown();
    return code;
}
