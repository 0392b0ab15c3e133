// Turns an animation into pictures: flcframes FILE OUTDIR [-d], or its
// first picture alone into a small one: flcframes --thumbnail=SIZE FILE OUT
//
// The file is loaded as the player loads it (into memory, or frame by
// frame from disk with -d) and its first pass is played through the
// player's own frame walker, decoders, display and video adapter, with no
// waiting and no keyboard.  After every frame of type F1FA the picture is
// taken from the emulated screen, coloured through the DAC, and written as
// OUTDIR/0001.png, 0002.png, ...; with "-" as OUTDIR nothing is written,
// and once the screen has been opened (a file no mode fits is refused
// alike) the pictures are only decoded, not put out on it.
// Beside the pictures, OUTDIR/timing.tsv says how long each one shows, in
// whole milliseconds by the header's speed and as the player shows it, so
// that whatever assembles the pictures can keep the timing.  Pictures and
// table of an earlier run in OUTDIR are removed first.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "display/display.h"
#include "inspect/pc_inspect.h"
#include "output/output_file.h"
#include "project/version.h"
#include "tools/flcinfo_scan.h"
#include "tools/export_timing.h"
#include "tools/one_pass.h"
#include "tools/png_io.h"
#include "tools/file_palette.h"
#include "tools/png_palette.h"

namespace {

std::string out_dir;
bool write_pictures = false;
bool indexed = false;
int pictures = 0;
bool write_failed = false;

// The indices as they stand and the palette as the file gives it (its
// kind noted), so that the picture can be made into an animation again with
// the same indices and colours.
bool write_indexed_picture(const std::string& path) {
    static FilePalette file_palette(one_pass::loaded_file());
    file_palette.next_picture();
    const pc::ScreenView view = pc::screen();
    const int w = player.flc_header.width, h = player.flc_header.height;
    std::vector<uint8_t> indices(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) indices[size_t(y) * size_t(w) + size_t(x)] = one_pass::screen_pixel(view, x, y);
    return write_png_palette(path, w, h, indices, file_palette.palette(view.dac), file_palette.kind());
}

// The picture as the screen shows it, coloured through the DAC.
std::vector<uint8_t> picture_rgb() {
    const pc::ScreenView view = pc::screen();
    const int w = player.flc_header.width, h = player.flc_header.height;
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t index = one_pass::screen_pixel(view, x, y);
            uint8_t* px = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            for (int c = 0; c < 3; ++c) px[c] = pc::dac_to_8bit(view.dac[index][c] & 63);
        }
    }
    return rgb;
}

const char* reason() { return errno ? std::strerror(errno) : "write error"; }

bool take_picture() {
    ++pictures;
    if (!write_pictures) return true;
    char name[32];
    std::snprintf(name, sizeof name, "%04d.png", pictures);
    const std::string path = out_dir + "/" + name;
    errno = 0;
    const bool written = indexed ? write_indexed_picture(path)
                                 : write_png_rgb(path, player.flc_header.width, player.flc_header.height, picture_rgb());
    if (!written) {
        std::fprintf(stderr, "flcframes: cannot write %s: %s\n", path.c_str(), reason());
        write_failed = true;
        return false;
    }
    return true;
}

// w x h pictures made at most `longest` pixels on their longer side, each
// pixel of the result the mean of the pixels it covers; a picture that fits
// keeps its size.
std::vector<uint8_t> fit_picture(const std::vector<uint8_t>& rgb, int w, int h, int longest, int* to_w, int* to_h) {
    const int longer = w > h ? w : h;
    if (longer <= longest) {
        *to_w = w, *to_h = h;
        return rgb;
    }
    const int nw = std::max(1, int((int64_t(w) * longest + longer / 2) / longer));
    const int nh = std::max(1, int((int64_t(h) * longest + longer / 2) / longer));
    std::vector<uint8_t> out(size_t(nw) * size_t(nh) * 3);
    for (int y = 0; y < nh; ++y) {
        const int y0 = int(int64_t(y) * h / nh), y1 = std::max(y0 + 1, int(int64_t(y + 1) * h / nh));
        for (int x = 0; x < nw; ++x) {
            const int x0 = int(int64_t(x) * w / nw), x1 = std::max(x0 + 1, int(int64_t(x + 1) * w / nw));
            uint64_t sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c) sum[c] += rgb[(size_t(sy) * size_t(w) + size_t(sx)) * 3 + size_t(c)];
            const uint64_t n = uint64_t(y1 - y0) * uint64_t(x1 - x0);
            for (int c = 0; c < 3; ++c) out[(size_t(y) * size_t(nw) + size_t(x)) * 3 + size_t(c)] = uint8_t((sum[c] + n / 2) / n);
        }
    }
    *to_w = nw, *to_h = nh;
    return out;
}

// The first picture as a PNG of at most `longest` pixels on its longer
// side, for a file manager: read from disk up to that picture alone, written
// beside OUT and renamed over it, so that OUT is whole or not there.
int write_thumbnail(const char* file, const std::string& out, int longest) {
    if (int code = one_pass::load(file, true)) return code;
    std::vector<uint8_t> first;
    one_pass::play([&] {
        first = picture_rgb();
        return false;
    });
    one_pass::finish();
    if (first.empty()) {
        std::fprintf(stderr, "flcframes: no picture in the first pass of %s\n", file);
        return 10;
    }
    int w = 0, h = 0;
    const std::vector<uint8_t> small = fit_picture(first, player.flc_header.width, player.flc_header.height, longest, &w, &h);
    // written aside and renamed by the one output rule, so that OUT is whole
    // or as it was
    errno = 0;
    if (!write_png_rgb(out, w, h, small)) {
        std::fprintf(stderr, "flcframes: cannot write %s: %s\n", out.c_str(), reason());
        return 1;
    }
    return 0;
}

const char usage[] = "Usage:  flcframes FILE OUTDIR [-d] [--indexed]\n"
                    "        flcframes --thumbnail=SIZE FILE OUT.png\n"
                    "\tOUTDIR/0001.png, 0002.png, ... : one picture per frame of the first pass\n"
                    "\tOUTDIR/timing.tsv : how long each picture shows, in ms by the file and by the player\n"
                    "\t-      as OUTDIR: decode only, write nothing\n"
                    "\t-d     read the file frame by frame from disk\n"
                    "\t--indexed  palette PNGs: each pixel's index and the palette as the file gives it\n"
                    "\t--thumbnail=SIZE  the first picture alone, at most SIZE pixels on its longer side\n";

// NNNN.png, as take_picture() names them
bool numbered_picture(const std::string& name) {
    if (name.size() < 8 || name.compare(name.size() - 4, 4, ".png") != 0) return false;
    for (size_t i = 0; i + 4 < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// The pictures and the table of an earlier run; nothing else.
bool remove_earlier_run() {
    std::error_code ec;
    std::vector<std::filesystem::path> old;
    for (const auto& entry : std::filesystem::directory_iterator(out_dir, ec)) {
        const std::string name = entry.path().filename().string();
        if ((numbered_picture(name) || name == "timing.tsv") && !entry.is_directory(ec)) old.push_back(entry.path());
    }
    if (ec) return false;
    for (const auto& path : old)
        if (!std::filesystem::remove(path, ec)) return false;
    return true;
}

bool write_timing_table() {
    DriftFreeClock by_file(file_picture_time(player.flc_header), 1000);
    DriftFreeClock by_player(player_picture_time(delay_from_speed(player.flc_header)), 1000);
    std::string table = "picture\tfile_ms\tplayer_ms\n";
    for (int n = 1; n <= pictures; ++n) {
        char row[64];
        std::snprintf(row, sizeof row, "%04d.png\t%llu\t%llu\n", n, static_cast<unsigned long long>(by_file.next()),
                      static_cast<unsigned long long>(by_player.next()));
        table += row;
    }
    const std::string path = out_dir + "/timing.tsv";
    errno = 0;
    const bool ok = output::write_whole_file(path, table.data(), table.size());
    if (!ok) std::fprintf(stderr, "flcframes: cannot write %s: %s\n", path.c_str(), reason());
    return ok;
}

// One line on standard error when the file holds damage that the pass cut
// short; nothing for a sound file.  The frames the pass decoded are not
// decoded again: that was half the time of a run that writes no picture.
void report_damage(const std::string& file, const std::vector<flc::FrameDamage>& decoded) {
    const flcinfo::Finding f = flcinfo::scan_file_after_pass(file, decoded, one_pass::loaded_file());
    if (flcinfo::verdict_code(f) != 1) return;
    std::fprintf(stderr, "%s: %s: %s\n", "flcframes", file.c_str(), flcinfo::describe_damage(f).c_str());
}

// A command line it cannot use: the reason first, then the usage, on
// standard error.
int usage_error(const std::string& reason) {
    std::fprintf(stderr, "flcframes: %s\n", reason.c_str());
    std::fputs(usage, stderr);
    return 2;
}

int run(int argc, char** argv) {
    bool from_disk = false;
    int thumbnail = 0; // the longest side asked for, when one is
    std::vector<const char*> names;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            pc::stdout_write(usage);
            return 0;
        }
        if (a == "--version") {
            pc::stdout_write("flcframes " CINERUN_PROJECT_VERSION "\n");
            return 0;
        }
        if (a == "-d" || a == "-D") from_disk = true;
        else if (a == "--indexed") indexed = true;
        else if (a.rfind("--thumbnail=", 0) == 0) {
            const std::string n = a.substr(12);
            const bool digits = !n.empty() && n.size() <= 5 && n.find_first_not_of("0123456789") == std::string::npos;
            thumbnail = digits ? std::stoi(n) : 0;
            if (thumbnail < 1 || thumbnail > 65535) return usage_error(a + ": the size must be 1 to 65535 pixels");
        } else if (a.size() > 1 && a[0] == '-') return usage_error(a + ": no such option");
        else if (names.size() == 2)
            return usage_error(a + ": one argument too many; FILE and " + (thumbnail ? "OUT.png" : "OUTDIR") +
                               " are all it takes");
        else names.push_back(argv[i]);
    }
    const char* second = thumbnail ? "OUT.png" : "OUTDIR";
    if (names.size() != 2)
        return usage_error(names.empty() ? std::string("FILE and ") + second + " are missing" : std::string(second) + " is missing");
    if (thumbnail) return write_thumbnail(names[0], names[1], thumbnail);
    out_dir = names[1];
    write_pictures = out_dir != "-";

    bool short_file = false;
    if (int code = one_pass::load(names[0], from_disk, &short_file)) {
        if (short_file)
            std::fprintf(stderr, "flcframes: %s is shorter than its header says; -d plays what it holds\n", names[0]);
        return code;
    }
    // the folder only once the file is known to play
    if (write_pictures) {
        std::error_code ec;
        std::filesystem::create_directories(out_dir, ec);
        if (!std::filesystem::is_directory(out_dir, ec)) {
            std::fprintf(stderr, "flcframes: cannot make the folder %s: %s\n", out_dir.c_str(),
                         ec ? ec.message().c_str() : "a file of that name is there");
            return 1;
        }
        if (!remove_earlier_run()) {
            std::fprintf(stderr, "flcframes: cannot remove the pictures of an earlier run from %s\n", out_dir.c_str());
            return 1;
        }
    }
    // Nothing looks at the screen: the screen's driver forgets the mode, so
    // that every write to it is refused at once, and the decoders' work
    // into the picture is all that is left of the pass.
    if (!write_pictures) reset_display();
    std::vector<flc::FrameDamage> decoded;
    const one_pass::PassEnd end = one_pass::play(take_picture, &decoded);
    one_pass::finish();
    report_damage(names[0], decoded);
    if (write_failed) return 1;
    if (write_pictures && !write_timing_table()) return 1;
    if (end == one_pass::PassEnd::out_of_memory) return exit_cannot_play;
    const char* s = pictures == 1 ? "" : "s";
    if (write_pictures)
        pc::stdout_printf("flcframes: %d picture%s of %d x %d written to %s\n", pictures, s,
                          int(player.flc_header.width), int(player.flc_header.height), out_dir.c_str());
    else
        pc::stdout_printf("flcframes: %d picture%s of %d x %d decoded\n", pictures, s, int(player.flc_header.width),
                          int(player.flc_header.height));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    pc::Config config; // one ordinary PC, nothing shown, no keys
    // the pass never waits, so a run of tick reads is never a program idling
    config.idle = false;
    pc::install(config);
    int code = run(argc, argv);
    pc::shutdown();
    return code;
}
