// An animation from pictures:
//   flcmake OUT.flc|OUT.fli INPUT... [--speed=N] [--ms=N] [--no-ring]
//
// INPUT is PNG pictures in order, or one animated GIF or WebP.  Every frame
// after the first holds only what changed, in the smallest chunk that says
// it; the file is written beside OUT under a temporary name and renamed over
// it once complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "output/output_file.h"
#include "tools/about.h"
#include "tools/flcmake_file.h"
#include "tools/flcmake_input.h"
#include "tools/flcmake_timing.h"
#include "tools/png_palette.h"

namespace {

const char usage[] =
    "Usage:  flcmake OUT.flc|OUT.fli INPUT... [--speed=N] [--ms=N] [--no-ring]\n"
    "\tINPUT       PNG pictures in order, or one animated GIF or WebP\n"
    "\t--speed=N   the delay between frames in the file's unit: ms (.flc), 1/70 s (.fli)\n"
    "\t--ms=N      the delay between frames of a .flc, in ms\n"
    "\t--no-ring   no frame from the last picture back to the first\n"
    "\tWithout a delay: a GIF's or WebP's own timing, else 70 ms (.flc) or 5/70 s (.fli)\n";

constexpr int CINERUN_WIDTH = 1280, CINERUN_HEIGHT = 1024;

bool ends_with(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

bool parse_number(const std::string& text, uint32_t max, uint32_t* out) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > max) return false;
    *out = uint32_t(v);
    return true;
}

int usage_error(const std::string& why) {
    std::fprintf(stderr, "flcmake: %s\n%s", why.c_str(), usage);
    return 2;
}

int input_error(const std::string& why) {
    std::fprintf(stderr, "flcmake: %s\n", why.c_str());
    return 10;
}

// Under the one rule for outputs: a regular file is written beside OUT and
// renamed over it only when complete, keeping its mode; a link is followed;
// a device or FIFO is written into.
int write_aside(const std::string& out, const std::vector<uint8_t>& bytes) {
    errno = 0;
    if (output::write_whole_file(out, bytes.data(), bytes.size())) return 0;
    std::fprintf(stderr, "flcmake: cannot write %s: %s\n", out.c_str(), errno ? std::strerror(errno) : "write error");
    return 1;
}

int run(int argc, char** argv) {
    std::vector<std::string> names;
    bool ring = true, have_speed = false, have_ms = false;
    std::string speed_text, ms_text;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (answered_about(a, "flcmake", usage)) return 0;
        if (a == "--no-ring") ring = false;
        else if (a.rfind("--speed=", 0) == 0) have_speed = true, speed_text = a.substr(8);
        else if (a.rfind("--ms=", 0) == 0) have_ms = true, ms_text = a.substr(5);
        else if (a.size() > 1 && a[0] == '-') return usage_error("unknown option " + a);
        else names.push_back(a);
    }
    if (names.size() < 2) return usage_error(names.empty() ? "no output file" : "no input picture");
    const std::string out = names[0];
    const bool fli = ends_with(out, ".fli");
    if (!fli && !ends_with(out, ".flc")) return usage_error("the output is named OUT.flc or OUT.fli, not " + out);
    if (have_speed && have_ms) return usage_error("--speed and --ms both set the one delay; give one");
    if (have_ms && fli) return usage_error("a .fli file counts its delay in 1/70 s: give --speed, not --ms");
    uint32_t speed = fli ? 5 : 70;
    const uint32_t max_speed = fli ? 65535 : UINT32_MAX;
    if ((have_speed || have_ms) && !parse_number(have_ms ? ms_text : speed_text, max_speed, &speed))
        return usage_error(std::string(have_ms ? "--ms" : "--speed") + " takes a whole number from 0 to " +
                           std::to_string(max_speed));

    // ---- the pictures
    const std::vector<std::string> inputs(names.begin() + 1, names.end());
    std::vector<flcmake::InputKind> kinds;
    for (const std::string& name : inputs) {
        const flcmake::InputKind kind = flcmake::input_kind(name);
        if (kind == flcmake::InputKind::unreadable)
            return input_error("cannot open " + name + ": " + std::strerror(errno));
        if (kind == flcmake::InputKind::unknown) return input_error(name + " is not a PNG, GIF or WebP picture");
        kinds.push_back(kind);
    }
    for (flcmake::InputKind kind : kinds)
        if (kind != flcmake::InputKind::png && inputs.size() > 1)
            return usage_error("a GIF or WebP is the one input; several pictures are PNG files");
    flcmake::Input input;
    std::string why;
    for (size_t i = 0; i < inputs.size(); ++i) {
        bool ok = false;
        switch (kinds[i]) {
        case flcmake::InputKind::png: ok = flcmake::read_png(inputs[i], input, why); break;
        case flcmake::InputKind::gif: ok = flcmake::read_gif(inputs[i], input, why); break;
        case flcmake::InputKind::webp: ok = flcmake::read_webp(inputs[i], input, why); break;
        default: break;
        }
        if (!ok) return input_error(why);
    }
    const int w = input.width, h = input.height;
    if (fli && (w != 320 || h != 200))
        return input_error("a .fli file holds 320 x 200 pictures; these are " + std::to_string(w) + " x " +
                           std::to_string(h) + " (a .flc takes any size)");
    if (w > CINERUN_WIDTH || h > CINERUN_HEIGHT)
        std::fprintf(stderr, "flcmake: warning: the pictures are %d x %d; Cinerun opens at most %d x %d\n", w, h,
                     CINERUN_WIDTH, CINERUN_HEIGHT);

    // ---- the frames: one for each picture, or for each step of its time
    std::vector<size_t> frames;
    std::string timing_note;
    if (!input.delays_ms.empty() && !have_speed && !have_ms) {
        const flcmake::FrameTiming t = flcmake::common_step(input.delays_ms, fli ? 70 : 1000);
        speed = t.step;
        for (size_t p = 0; p < t.steps.size(); ++p) frames.insert(frames.end(), t.steps[p], p);
        if (frames.size() > input.pictures.size())
            timing_note = "; pictures that last several steps repeat as frames with no change";
        if (!t.within_half_unit)
            std::fprintf(stderr,
                         "flcmake: warning: some pictures are shorter than half a unit of the file; each shows "
                         "for one, and the loop is longer than the original\n");
    } else {
        for (size_t p = 0; p < input.pictures.size(); ++p) frames.push_back(p);
    }
    if (frames.size() > 65535)
        return input_error(std::to_string(frames.size()) + " frames; a FLIC file counts at most 65535");
    if (uint64_t(w) * uint64_t(h) > uint64_t(UINT32_MAX) - 4096)
        return input_error("the pictures are too large for the 32-bit sizes of a FLIC file");

    flcmake::FileOptions options;
    options.fli = fli;
    options.width = w;
    options.height = h;
    options.speed = speed;
    options.ring = ring;
    // pictures that flcframes --indexed took from COLOR_64 chunks go back into them
    options.color_64 = std::all_of(inputs.begin(), inputs.end(),
                                   [](const std::string& n) { return png_palette_kind(n) == PaletteKind::color_64; });
    flcmake::FileReport report;
    const std::vector<uint8_t> bytes = flcmake::build_file(options, input.pictures, frames, &report);
    if (int code = write_aside(out, bytes)) return code;
    std::printf("flcmake: %zu pictures as %zu frames of %d x %d, %u%s a frame%s, %zu bytes written to %s\n",
                input.pictures.size(), frames.size(), w, h, speed, fli ? "/70 s" : " ms", timing_note.c_str(),
                bytes.size(), out.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) { return run(argc, argv); }
