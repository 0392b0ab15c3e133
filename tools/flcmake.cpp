// An animation from pictures:
//   flcmake OUT.flc|OUT.fli INPUT... [--speed=N] [--ms=N] [--no-ring]
//
// INPUT is PNG pictures in order, or one animated GIF or WebP.  Every frame
// after the first holds only what changed, in the smallest chunk that says
// it; the file is written beside OUT under a temporary name and renamed over
// it once complete.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/shown_name.h"
#include "flc/flc_format.h"
#include "output/output_file.h"
#include "tools/command_line.h"
#include "tools/flcmake_file.h"
#include "tools/flcmake_folder.h"
#include "tools/flcmake_input.h"
#include "tools/flcmake_quantise.h"
#include "tools/flcmake_timing.h"
#include "tools/png_palette.h"

namespace {

const char usage[] =
    "Usage:  flcmake OUT.flc|OUT.fli INPUT... [--speed=N] [--ms=N] [--no-ring] [--dither]\n"
    "\tINPUT       PNG pictures in order, one animated GIF or WebP, or one folder\n"
    "\t            of flcframes' pictures (0001.png, ...) with its timing.tsv\n"
    "\t--speed=N   the delay between frames in the file's unit: ms (.flc), 1/70 s (.fli)\n"
    "\t--ms=N      the delay between frames of a .flc, in ms\n"
    "\t--no-ring   no frame from the last picture back to the first\n"
    "\t--dither    pictures of more than 256 colours, reduced to one palette, dithered\n"
    "\tWithout a delay: a GIF's or WebP's own timing, else 70 ms (.flc) or 5/70 s (.fli)\n";

const command_line::Tool tool{"flcmake", usage};

// Exit code 10 is for pictures that cannot be used, and the usage text is left out.
int input_error(const std::string& why) {
    std::fprintf(stderr, "flcmake: %s\n", why.c_str());
    return 10;
}

struct Settings {
    std::string out;
    std::vector<std::string> inputs;
    bool fli = false;
    bool ring = true;
    bool dither = false;
    bool speed_given = false;  // --speed or --ms
    uint32_t speed = 0;
    std::string folder;   // the folder given as the input, if it was one
    std::string took;     // what the folder gave, for the summary line
};

// A name in the line on standard output: escaped for a terminal, as typed
// for a file or pipe that keeps it.
std::string on_stdout(const std::string& name) { return isatty(STDOUT_FILENO) ? base::shown_name(name) : name; }

bool is_folder(const std::string& name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder as the input: its numbered pictures, and from its timing.tsv
// the speed and the ring frame, as flcframes left them.
int take_folder(Settings& s) {
    flcmake::Folder folder;
    std::string why;
    if (!flcmake::read_folder(s.inputs[0], folder, why)) return input_error(why);
    s.folder = s.inputs[0];
    s.inputs = folder.pictures;
    std::vector<std::string> took;
    if (!folder.table) {
        took.push_back("no timing.tsv, so " + std::string(s.speed_given ? "the speed given" : "the usual speed"));
    } else {
        if (s.speed_given) took.push_back("the speed given, not timing.tsv's");
        else s.speed = flcmake::table_speed(*folder.table, s.fli), took.push_back("the speed of timing.tsv");
        if (!folder.table->kinds_known) {
            took.push_back("no ring picture known (timing.tsv has no kind column)");
        } else if (folder.table->ring) {
            took.push_back(on_stdout(folder.ring_left_out) + " as the ring frame's return, not repeated");
        } else {
            took.push_back("no ring frame, as in timing.tsv");
            s.ring = false;
        }
    }
    s.took = "; from " + on_stdout(s.folder) + ": ";
    for (size_t i = 0; i < took.size(); ++i) s.took += (i ? ", " : "") + took[i];
    return 0;
}

std::string palette_note(const flcmake::Input& input) {
    std::vector<std::string> parts;
    const auto count = [](size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    if (input.palette_pictures)
        parts.push_back("the palettes of " + count(input.palette_pictures, "palette picture", "palette pictures"));
    if (input.fitted_pictures)
        parts.push_back(count(input.fitted_pictures, "colour picture", "colour pictures") +
                        " on the palette before " + (input.fitted_pictures == 1 ? "it" : "them"));
    if (input.new_colour_pictures)
        parts.push_back(count(input.new_colour_pictures, "colour picture", "colour pictures") +
                        " given entries of " + (input.new_colour_pictures == 1 ? "its" : "their") + " own");
    std::string note;
    for (size_t i = 0; i < parts.size(); ++i) note += (i ? ", " : "") + parts[i];
    return note;
}

// The command line, or the exit code when it is answered or refused.
std::optional<int> read_settings(int argc, char** argv, Settings& s) {
    static const command_line::Option options[] = {
        {"speed", 0, true},
        {"ms", 0, true},
        {"no-ring", 0, false},
        {"dither", 0, false},
    };
    command_line::Parsed parsed;
    if (std::optional<int> answered = command_line::read(tool, options, argc, argv, parsed)) return answered;
    const std::string* speed_text = nullptr;
    const std::string* ms_text = nullptr;
    for (const command_line::Given& g : parsed.options) {
        if (g.name == "no-ring") s.ring = false;
        else if (g.name == "dither") s.dither = true;
        else if (g.name == "speed") speed_text = &g.value;
        else if (g.name == "ms") ms_text = &g.value;
    }
    const std::vector<std::string>& names = parsed.operands;
    if (names.size() < 2) return command_line::usage_error(tool, names.empty() ? "no output file" : "no input picture");
    s.out = names[0];
    s.inputs.assign(names.begin() + 1, names.end());
    s.fli = command_line::ends_with_ci(s.out, ".fli");
    if (!s.fli && !command_line::ends_with_ci(s.out, ".flc"))
        return command_line::usage_error(tool,
                                         "the output is named OUT.flc or OUT.fli, not " + base::shown_name(s.out));
    if (speed_text && ms_text)
        return command_line::usage_error(tool, "--speed and --ms both set the one delay; give one");
    if (ms_text && s.fli)
        return command_line::usage_error(tool, "a .fli file counts its delay in 1/70 s: give --speed, not --ms");
    s.speed = s.fli ? 5 : 70;
    if (speed_text || ms_text) {
        const long long max_speed = s.fli ? 65535 : UINT32_MAX;
        long long v = 0;
        if (!command_line::whole_number(ms_text ? *ms_text : *speed_text, 0, max_speed, v))
            return command_line::usage_error(tool, std::string(ms_text ? "--ms" : "--speed") +
                                                       " takes a whole number from 0 to " + std::to_string(max_speed));
        s.speed = uint32_t(v);
        s.speed_given = true;
    }
    return std::nullopt;
}

// Every input read into `input`; 0, or the exit code with its message told.
int read_pictures(Settings& s, flcmake::Input& input, std::unique_ptr<flcmake::Quantiser>& quantiser) {
    if (is_folder(s.inputs[0])) {
        if (s.inputs.size() > 1)
            return command_line::usage_error(tool, "a folder is the one input; several pictures are PNG files");
        if (int code = take_folder(s)) return code;
    }
    std::vector<flcmake::InputKind> kinds;
    for (const std::string& name : s.inputs) {
        const flcmake::InputKind kind = flcmake::input_kind(name);
        if (kind != flcmake::InputKind::unreadable && is_folder(name))
            return command_line::usage_error(tool, "a folder is the one input; several pictures are PNG files");
        if (kind == flcmake::InputKind::unreadable)
            return input_error("cannot open " + base::shown_name(name) + ": " + std::strerror(errno));
        if (kind == flcmake::InputKind::unknown)
            return input_error(base::shown_name(name) + " is not a PNG, GIF or WebP picture");
        kinds.push_back(kind);
    }
    for (flcmake::InputKind kind : kinds)
        if (kind != flcmake::InputKind::png && s.inputs.size() > 1)
            return command_line::usage_error(tool, "a GIF or WebP is the one input; several pictures are PNG files");
    const auto read_all = [&](flcmake::Input& into, std::string& why) {
        for (size_t i = 0; i < s.inputs.size(); ++i) {
            bool ok = false;
            switch (kinds[i]) {
            case flcmake::InputKind::png: ok = flcmake::read_png(s.inputs[i], into, why); break;
            case flcmake::InputKind::gif: ok = flcmake::read_gif(s.inputs[i], into, why); break;
            case flcmake::InputKind::webp: ok = flcmake::read_webp(s.inputs[i], into, why); break;
            default: break;
            }
            if (!ok) return false;
        }
        return true;
    };
    std::string why;
    if (!read_all(input, why)) {
        if (!input.too_many_colours) return input_error(why);
        // Pictures of more colours than a FLIC holds: their colours first,
        // one palette of them, then every picture again onto it.
        quantiser = std::make_unique<flcmake::Quantiser>(s.dither);
        input = flcmake::Input{};
        input.quantiser = quantiser.get();
        if (!read_all(input, why) || !quantiser->make_palette(why)) return input_error(why);
        input = flcmake::Input{};
        input.quantiser = quantiser.get();
        if (!read_all(input, why)) return input_error(why);
    }
    const int w = input.width, h = input.height;
    if (s.fli && (w != 320 || h != 200))
        return input_error("a .fli file holds 320 x 200 pictures; these are " + std::to_string(w) + " x " +
                           std::to_string(h) + " (a .flc takes any size)");
    if (w > flc::MAX_FRAME_WIDTH || h > flc::MAX_FRAME_HEIGHT)
        std::fprintf(stderr, "flcmake: warning: the pictures are %d x %d; Cinerun opens at most %d x %d\n", w, h,
                     flc::MAX_FRAME_WIDTH, flc::MAX_FRAME_HEIGHT);
    return 0;
}

struct FramePlan {
    std::vector<size_t> frames;  // the picture each frame shows
    uint32_t speed = 0;
    std::string note;  // for the summary line
};

// One frame for each picture, or, for a GIF's or WebP's own time, one for
// each step of it.
FramePlan plan_frames(const Settings& s, const flcmake::Input& input) {
    FramePlan plan;
    plan.speed = s.speed;
    const auto one_each = [&] {
        for (size_t p = 0; p < input.pictures.size(); ++p) plan.frames.push_back(p);
    };
    if (input.delays_ms.empty() || s.speed_given) {
        one_each();
        return plan;
    }
    const uint32_t units = s.fli ? 70 : 1000;
    const auto show = [&](const std::vector<uint32_t>& steps) {
        for (size_t p = 0; p < steps.size(); ++p) plan.frames.insert(plan.frames.end(), steps[p], p);
        if (plan.frames.size() > input.pictures.size())
            plan.note = "; pictures that last several steps repeat as frames with no change";
    };
    // One delay as the format's whole steps carried it is found again (a
    // .fli holds it only when it is within 1 ms of its seventieths); times
    // that vary are steps of the longest delay that carries them.
    const std::optional<flcmake::ConstantDelay> one = flcmake::constant_delay(input.delays_ms, input.delay_unit_ms);
    const uint32_t speed = one ? flcmake::speed_in_units(*one, units) : 0;
    if (one && std::fabs(double(speed) * 1000.0 / units - one->ms) <= 1.0) {
        plan.speed = speed;
        show(one->steps);
    } else {
        const flcmake::FrameTiming t = flcmake::common_step(input.delays_ms, units);
        plan.speed = t.step;
        show(t.steps);
        if (!t.within_half_unit)
            std::fprintf(stderr,
                         "flcmake: warning: some pictures are shorter than half a unit of the file; each shows "
                         "for one, and the loop is longer than the original\n");
    }
    const double step_ms = double(plan.speed) * 1000.0 / units;
    if (plan.frames.size() > input.pictures.size() && step_ms < 1000.0 / 18.0) {
        const uint32_t shown = flcmake::player_ms(step_ms);
        std::fprintf(stderr,
                     "flcmake: warning: the pictures' times vary, and their common step of %s is under the "
                     "player's tick of 55 ms: Cinerun shows each of the %zu frames %s; --ms=N (or --speed=N) "
                     "gives every picture one delay the player keeps\n",
                     (std::to_string(plan.speed) + (s.fli ? "/70 s" : " ms")).c_str(), plan.frames.size(),
                     shown ? ("for " + std::to_string(shown) + " ms, and the loop takes longer").c_str()
                           : "with no wait at all");
    }
    return plan;
}

// Under the one rule for outputs: a regular file is written beside OUT and
// renamed over it only when complete, keeping its mode; a link is followed;
// a device or FIFO is written into.
int write_out(const std::string& out, const std::vector<uint8_t>& bytes) {
    errno = 0;
    if (output::write_whole_file(out, bytes.data(), bytes.size())) return 0;
    std::fprintf(stderr, "flcmake: cannot write %s: %s\n", base::shown_name(out).c_str(),
                 errno ? std::strerror(errno) : "write error");
    return 1;
}

int run(int argc, char** argv) {
    Settings s;
    if (std::optional<int> answered = read_settings(argc, argv, s)) return *answered;
    flcmake::Input input;
    std::unique_ptr<flcmake::Quantiser> quantiser;
    if (int code = read_pictures(s, input, quantiser)) return code;
    const FramePlan plan = plan_frames(s, input);
    const int w = input.width, h = input.height;
    if (plan.frames.size() > 65535)
        return input_error(std::to_string(plan.frames.size()) + " frames; a FLIC file counts at most 65535");
    if (uint64_t(w) * uint64_t(h) > uint64_t(UINT32_MAX) - 4096)
        return input_error("the pictures are too large for the 32-bit sizes of a FLIC file");

    flcmake::FileOptions options;
    options.fli = s.fli;
    options.width = w;
    options.height = h;
    // No wait is written as the shortest one: the player waits no tick on
    // either, and one reader refuses a file whose speed is 0.
    options.speed = std::max<uint32_t>(plan.speed, 1);
    options.ring = s.ring;
    // pictures that flcframes --indexed took from COLOR_64 chunks go back into them
    options.color_64 = std::all_of(s.inputs.begin(), s.inputs.end(),
                                   [](const std::string& n) { return png_palette_kind(n) == PaletteKind::color_64; });
    flcmake::FileReport report;
    const std::vector<uint8_t> bytes = flcmake::build_file(options, input.pictures, plan.frames, &report);
    if (int code = write_out(s.out, bytes)) return code;
    std::string took = s.took;
    if (!s.folder.empty() && !quantiser) took += ", " + palette_note(input);
    if (quantiser)
        took += "; " + std::to_string(quantiser->colours_seen()) + " colours reduced to one palette of " +
                std::to_string(quantiser->palette_size()) + (s.dither ? ", dithered" : "");
    const std::string no_wait = plan.speed == 0 ? " (no wait, written as 1)" : "";
    std::printf("flcmake: %zu %s as %zu %s of %d x %d, %u%s a frame%s%s, %zu bytes written to %s%s\n",
                input.pictures.size(), input.pictures.size() == 1 ? "picture" : "pictures", plan.frames.size(),
                plan.frames.size() == 1 ? "frame" : "frames", w, h, options.speed, s.fli ? "/70 s" : " ms",
                no_wait.c_str(), plan.note.c_str(), bytes.size(), on_stdout(s.out).c_str(), took.c_str());
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "flcmake: cannot write the summary: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A reader that leaves is a write error with its message, not a death.
    std::signal(SIGPIPE, SIG_IGN);
    return run(argc, argv);
}
