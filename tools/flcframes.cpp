// Turns an animation into pictures: flcframes FILE OUTDIR [-d], or one
// picture into a small one: flcframes --thumbnail=SIZE [--picture=N] FILE OUT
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
// that whatever assembles the pictures can keep the timing, and which
// picture is the ring frame's return to the first.  The set is written aside
// and moved in whole (tools/frame_set.h), replacing an earlier run's.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "base/dac_colour.h"
#include "display/display.h"
#include "output/output_file.h"
#include "pc/attach.h"
#include "pc/pc.h"
#include "tools/command_line.h"
#include "tools/tool_report.h"
#include "tools/export_pass.h"
#include "tools/frame_set.h"
#include "tools/export_timing.h"
#include "tools/one_pass.h"
#include "tools/png_io.h"
#include "tools/file_palette.h"
#include "tools/png_palette.h"
#include "tools/thumbnail_picture.h"

namespace {

std::string out_dir;
bool write_pictures = false;
bool indexed = false;
int pictures = 0;
bool write_failed = false;
// The first picture and the latest, by their indices and palette, to tell
// whether the pass's last picture is the ring frame's return to the first.
LoopBuilder::Picture first_seen, last_seen;

void keep_picture(LoopBuilder::Picture& to) {
    const pc::ScreenView view = pc::screen();
    const int w = player.flc_header.width, h = player.flc_header.height;
    to.indices.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) one_pass::screen_row(view, y, &to.indices[size_t(y) * size_t(w)], w);
    to.dac.resize(768);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) to.dac[size_t(3 * i + c)] = view.dac[i][c] & 63;
}

// The pass ended with a ring frame (one picture more than the header's
// frames) that brought the first picture back.
bool ends_with_ring() {
    return pictures >= 2 && pictures == int(player.flc_header.frames) + 1 &&
           looks_the_same(first_seen, last_seen.indices.data(), last_seen.dac.data(), last_seen.indices.size());
}

// The indices as they stand and the palette as the file gives it (its
// kind noted), so that the picture can be made into an animation again with
// the same indices and colours.
std::optional<FilePalette> file_palette;

// The file's bytes for its palette chunks when it plays from disk (-d, or a
// file shorter than its header says): mapped, not read, so that a file too
// large for memory stays out of it.  Empty where it cannot be mapped: the
// DAC's colours are then all that is known.
class MappedFile {
  public:
    explicit MappedFile(const char* name) {
        const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st{};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* at = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (at != MAP_FAILED) bytes_ = {static_cast<const uint8_t*>(at), size_t(st.st_size)};
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (!bytes_.empty()) ::munmap(const_cast<uint8_t*>(bytes_.data()), bytes_.size());
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::span<const uint8_t> bytes() const { return bytes_; }

  private:
    std::span<const uint8_t> bytes_;
};

bool write_indexed_picture(const std::string& path) {
    file_palette->next_picture();
    const pc::ScreenView view = pc::screen();
    const int w = player.flc_header.width, h = player.flc_header.height;
    std::vector<uint8_t> indices(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) indices[size_t(y) * size_t(w) + size_t(x)] = one_pass::screen_pixel(view, x, y);
    return write_png_palette(path, w, h, indices, file_palette->palette(view.dac), file_palette->kind());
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
            for (int c = 0; c < 3; ++c) px[c] = base::dac_to_8bit(view.dac[index][c]);
        }
    }
    return rgb;
}

const char* reason() { return errno ? std::strerror(errno) : "write error"; }

bool take_picture() {
    ++pictures;
    if (!write_pictures) return true;
    keep_picture(pictures == 1 ? first_seen : last_seen);
    char name[32];
    std::snprintf(name, sizeof name, "%04d.png", pictures);
    const std::string path = frame_set::staged(name);
    errno = 0;
    const bool written = indexed ? write_indexed_picture(path)
                                 : write_png_rgb(path, player.flc_header.width, player.flc_header.height, picture_rgb());
    if (!written) {
        std::fprintf(stderr, "flcframes: cannot write %s: %s\n", shown(out_dir + "/" + name).c_str(), reason());
        write_failed = true;
        return false;
    }
    return true;
}

// The picture a file manager shows for the file, as a PNG of at most
// `longest` pixels on its longer side: picture number `number` of the first
// pass, or (0) the first that is not nearly one colour (where every one is,
// the one with the most pixels off its colour).  Read from disk up
// to that picture alone, written beside OUT and renamed over it, so that OUT
// is whole or not there.
int write_thumbnail(const char* file, const std::string& out, int longest, int number) {
    if (int code = one_pass::load(file, true)) return code;
    std::vector<uint8_t> chosen, most_shown;
    size_t most_off = 0;
    one_pass::play([&] {
        ++pictures;
        if (number > 0) {
            if (pictures < number) return true;
            chosen = picture_rgb();
            return false;
        }
        std::vector<uint8_t> rgb = picture_rgb();
        const size_t off = pixels_off_colour(rgb);
        if (off * 100 > rgb.size() / 3) {
            chosen = std::move(rgb);
            return false;
        }
        if (pictures == 1 || off > most_off) most_shown = std::move(rgb), most_off = off;
        return pictures < thumbnail_search_pictures;
    });
    one_pass::finish();
    if (chosen.empty()) chosen = std::move(most_shown);
    if (chosen.empty() && number > 1 && pictures > 0) {
        std::fprintf(stderr, "flcframes: %s has %d picture%s in its first pass; --picture=%d is not one of them\n",
                     shown(file).c_str(), pictures, pictures == 1 ? "" : "s", number);
        return 10;
    }
    if (chosen.empty()) {
        std::fprintf(stderr, "flcframes: no picture in the first pass of %s\n", shown(file).c_str());
        return 10;
    }
    int w = 0, h = 0;
    const std::vector<uint8_t> small =
        fit_picture(chosen, player.flc_header.width, player.flc_header.height, longest, &w, &h);
    // written aside and renamed by the one output rule, so that OUT is whole
    // or as it was
    errno = 0;
    if (!write_png_rgb(out, w, h, small)) {
        std::fprintf(stderr, "flcframes: cannot write %s: %s\n", shown(out).c_str(), reason());
        return 1;
    }
    return 0;
}

const char usage[] = "Usage:  flcframes FILE OUTDIR [-d] [--indexed]\n"
                    "        flcframes --thumbnail=SIZE [--picture=N] FILE OUT.png\n"
                    "\tOUTDIR/0001.png, 0002.png, ... : one picture per frame of the first pass\n"
                    "\tOUTDIR/timing.tsv : how long each picture shows, in ms by the file and by the player,\n"
                    "\t                    and which is the ring frame's return to the first\n"
                    "\t-      as OUTDIR: decode only, write nothing\n"
                    "\t-d     read the file frame by frame from disk\n"
                    "\t--indexed  palette PNGs: each pixel's index and the palette as the file gives it\n"
                    "\t--thumbnail=SIZE  one picture, at most SIZE pixels on its longer side: the first that\n"
                    "\t                  is not nearly one colour (a fade from black is passed over)\n"
                    "\t--picture=N       with --thumbnail: picture N of the first pass instead\n";

// Each picture's time in whole milliseconds whose running total stays
// within half of one of the exact time, and its kind: `ring` for the ring
// frame's return to the first picture, which an animation made of the
// pictures again leaves out, `frame` for every other.
bool write_timing_table(bool ring) {
    DriftFreeClock by_file(file_picture_time(player.flc_header), 1000);
    DriftFreeClock by_player(player_picture_time(delay_from_speed(player.flc_header)), 1000);
    std::string table = "picture\tfile_ms\tplayer_ms\tkind\n";
    for (int n = 1; n <= pictures; ++n) {
        char row[80];
        std::snprintf(row, sizeof row, "%04d.png\t%llu\t%llu\t%s\n", n, static_cast<unsigned long long>(by_file.next()),
                      static_cast<unsigned long long>(by_player.next()), ring && n == pictures ? "ring" : "frame");
        table += row;
    }
    errno = 0;
    const bool ok = output::write_whole_file(frame_set::staged("timing.tsv"), table.data(), table.size());
    if (!ok) std::fprintf(stderr, "flcframes: cannot write %s: %s\n", shown(out_dir + "/timing.tsv").c_str(), reason());
    return ok;
}

const command_line::Tool tool{"flcframes", usage};

const command_line::Option options[] = {
    {"disk", 'd', false},
    {"from-disk", 'D', false}, // the player's own -D
    {"indexed", 0, false},
    {"thumbnail", 0, true},
    {"picture", 0, true},
};

struct Request {
    std::string file, out;
    bool from_disk = false;
    int thumbnail = 0; // the longest side asked for, when one is
    int picture = 0;   // the thumbnail's picture, when one is asked for
};

// The command line as a request; an exit code when it is answered or
// refused instead.
std::optional<int> read_request(int argc, char** argv, Request& q) {
    command_line::Parsed parsed;
    if (auto answered = command_line::read(tool, options, argc, argv, parsed)) return answered;
    for (const command_line::Given& g : parsed.options) {
        long long n = 0;
        if (g.name == "disk" || g.name == "from-disk") q.from_disk = true;
        else if (g.name == "indexed") indexed = true;
        else if (g.name == "thumbnail") {
            if (!command_line::whole_number(g.value, 1, 65535, n))
                return command_line::usage_error(tool, shown(g.typed) + ": the size must be 1 to 65535 pixels");
            q.thumbnail = int(n);
        } else if (g.name == "picture") {
            if (!command_line::whole_number(g.value, 1, 65536, n))
                return command_line::usage_error(tool, shown(g.typed) + ": the picture must be 1 to 65536");
            q.picture = int(n);
        }
    }
    if (q.picture && !q.thumbnail)
        return command_line::usage_error(tool, "--picture=" + std::to_string(q.picture) + " goes with --thumbnail");
    const std::vector<std::string>& names = parsed.operands;
    const std::string second = q.thumbnail ? "OUT.png" : "OUTDIR";
    if (names.size() > 2)
        return command_line::usage_error(tool, shown(names[2]) + ": one argument too many; FILE and " + second +
                                                   " are all it takes");
    if (names.size() != 2)
        return command_line::usage_error(tool, names.empty() ? "FILE and " + second + " are missing"
                                                             : second + " is missing");
    q.file = names[0];
    q.out = names[1];
    return std::nullopt;
}

// What was written (or decoded), and which picture is the ring frame's
// return to the first.
std::string closing_line(bool ring) {
    char line[160];
    const char* s = pictures == 1 ? "" : "s";
    const int w = player.flc_header.width, h = player.flc_header.height;
    if (!write_pictures) {
        std::snprintf(line, sizeof line, "flcframes: %d picture%s of %d x %d decoded\n", pictures, s, w, h);
        return line;
    }
    std::snprintf(line, sizeof line, "flcframes: %d picture%s of %d x %d written to ", pictures, s, w, h);
    std::string text = line + shown_on_stdout(out_dir);
    if (ring) {
        std::snprintf(line, sizeof line, "; %04d.png is the ring frame's return to the first", pictures);
        text += line;
    }
    return text + "\n";
}

int write_frames(const Request& q) {
    out_dir = q.out;
    write_pictures = out_dir != "-";
    bool short_file = false;
    if (int code = load_what_it_holds(q.file.c_str(), q.from_disk, &short_file)) return code;
    // the folder only once the file is known to play
    if (write_pictures && !frame_set::open(out_dir)) return 1;
    // Nothing looks at the screen: the screen's driver forgets the mode, so
    // that every write to it is refused at once, and the decoders' work
    // into the picture is all that is left of the pass.
    if (!write_pictures) reset_display();
    std::optional<MappedFile> mapped;
    if (indexed) {
        if (one_pass::loaded_file().empty()) mapped.emplace(q.file.c_str());
        file_palette.emplace(mapped ? mapped->bytes() : one_pass::loaded_file());
    }
    std::vector<flc::FrameDamage> decoded;
    const one_pass::PassEnd end = one_pass::play(take_picture, &decoded);
    one_pass::finish();
    const DamageSeen damage = report_damage("flcframes", q.file, decoded, one_pass::loaded_file());
    const bool ring = write_pictures && end == one_pass::PassEnd::done && ends_with_ring();
    if (write_pictures && (write_failed || !write_timing_table(ring) || end == one_pass::PassEnd::out_of_memory)) {
        frame_set::abandon();
        return write_failed || end != one_pass::PassEnd::out_of_memory ? 1 : exit_cannot_play;
    }
    if (write_pictures && !frame_set::move_in(pictures)) return 1;
    if (end == one_pass::PassEnd::out_of_memory) return exit_cannot_play;
    if (!print_line("flcframes", closing_line(ring))) return 1;
    // written, but from a file that is not all there
    return damage == DamageSeen::short_file ? 1 : 0;
}

int run(int argc, char** argv) {
    Request q;
    if (auto code = read_request(argc, argv, q)) return *code;
    if (q.thumbnail) return write_thumbnail(q.file.c_str(), q.out, q.thumbnail, q.picture);
    return write_frames(q);
}

} // namespace

int main(int argc, char** argv) {
    // a reader that leaves is a failed write, said and exit 1, not a death
    std::signal(SIGPIPE, SIG_IGN);
    pc::Config config; // one ordinary PC, nothing shown, no keys
    // the pass never waits, so a run of tick reads is never a program idling
    config.idle = false;
    pc::install(config);
    int code = run(argc, argv);
    pc::shutdown();
    return code;
}
