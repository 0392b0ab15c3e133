// Turns an animation into pictures: flcframes FILE OUTDIR [-d]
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
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "display/display.h"
#include "inspect/pc_inspect.h"
#include "output/output_file.h"
#include "tools/export_timing.h"
#include "tools/one_pass.h"
#include "tools/png_io.h"

namespace {

std::string out_dir;
bool write_pictures = false;
int pictures = 0;
bool write_failed = false;

bool take_picture() {
    ++pictures;
    if (!write_pictures) return true;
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
    char name[32];
    std::snprintf(name, sizeof name, "%04d.png", pictures);
    const std::string path = out_dir + "/" + name;
    if (!write_png_rgb(path, w, h, rgb)) {
        pc::stdout_printf("flcframes: cannot write %s\n", path.c_str());
        write_failed = true;
        return false;
    }
    return true;
}

const char usage[] = "Usage:  flcframes FILE OUTDIR [-d]\n"
                    "\tOUTDIR/0001.png, 0002.png, ... : one picture per frame of the first pass\n"
                    "\tOUTDIR/timing.tsv : how long each picture shows, in ms by the file and by the player\n"
                    "\t-      as OUTDIR: decode only, write nothing\n"
                    "\t-d     read the file frame by frame from disk\n";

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
    const bool ok = output::write_whole_file(path, table.data(), table.size());
    if (!ok) pc::stdout_printf("flcframes: cannot write %s\n", path.c_str());
    return ok;
}

int run(int argc, char** argv) {
    bool from_disk = false;
    std::vector<const char*> names;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            pc::stdout_write(usage);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            pc::stdout_write("flcframes 1.0\n");
            return 0;
        }
        if (std::strcmp(argv[i], "-d") == 0 || std::strcmp(argv[i], "-D") == 0) from_disk = true;
        else names.push_back(argv[i]);
    }
    if (names.size() != 2) {
        pc::stdout_write(usage);
        return 2;
    }
    out_dir = names[1];
    write_pictures = out_dir != "-";

    bool short_file = false;
    if (int code = one_pass::load(names[0], from_disk, &short_file)) {
        if (short_file) pc::stdout_write("flcframes: the file is shorter than its header says; -d plays what it holds\n");
        return code;
    }
    // the folder only once the file is known to play
    if (write_pictures) {
        std::error_code ec;
        std::filesystem::create_directories(out_dir, ec);
        if (!std::filesystem::is_directory(out_dir, ec)) {
            pc::stdout_printf("flcframes: cannot make the folder %s\n", out_dir.c_str());
            return 1;
        }
        if (!remove_earlier_run()) {
            pc::stdout_printf("flcframes: cannot remove the pictures of an earlier run from %s\n", out_dir.c_str());
            return 1;
        }
    }
    // Nothing looks at the screen: the screen's driver forgets the mode, so
    // that every write to it is refused at once, and the decoders' work
    // into the picture is all that is left of the pass.
    if (!write_pictures) reset_display();
    const one_pass::PassEnd end = one_pass::play(take_picture);
    one_pass::finish();
    if (write_failed) return 1;
    if (write_pictures && !write_timing_table()) return 1;
    if (end == one_pass::PassEnd::out_of_memory) return exit_cannot_play;
    if (write_pictures)
        pc::stdout_printf("flcframes: %d pictures of %d x %d written to %s\n", pictures, int(player.flc_header.width),
                          int(player.flc_header.height), out_dir.c_str());
    else
        pc::stdout_printf("flcframes: %d pictures of %d x %d decoded\n", pictures, int(player.flc_header.width),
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
