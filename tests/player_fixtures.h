// Helpers of the player's tests: a PC with a driven clock, small animation
// files, the whole program run in process, and counts of DOS calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flc/flc_format.h"
#include "flc/frame_walker.h"
#include "inspect/pc_inspect.h"
#include "player/frame_output.h"
#include "player/player.h"
#include "player/player_state.h"
#include "support/test_support.h"
#include "tools/flic_writer.h"

namespace player_fixtures {

// Thrown by the clock of driven_pc when a test reads the tick count far
// more often than it should: a wait that would never end fails the test
// instead of hanging it.
struct RunawayClock {};
constexpr uint64_t runaway_tick_reads = 2'000'000;

// Watches every tick read: `watch` is called with the number of reads so far.
template <typename F> void watch_tick_reads(pc::TestConfig& c, F watch) {
    c.on_tick_read = [watch](uint64_t n) {
        if (n > runaway_tick_reads) throw RunawayClock{};
        watch(n);
    };
}

// The ticks at which pictures were marked as shown, as far as tick reads
// see them: every change of last_display_tick shows up at the next read.
struct PictureTicks {
    std::vector<int32_t> ticks;
    int32_t seen = 0;
    void look() {
        if (player.last_display_tick != seen) {
            seen = player.last_display_tick;
            ticks.push_back(seen);
        }
    }
};
// The clock of `c` feeds `log` (which must outlive the PC's use of it).
inline void log_pictures(pc::TestConfig& c, PictureTicks* log) {
    watch_tick_reads(c, [log](uint64_t) { log->look(); });
}

// A PC for one test: a clock that moves one tick on every read (so every
// wait ends), standard output captured, interrupts logged, keys scripted.
inline pc::TestConfig driven_pc(const std::string& keys = "") {
    pc::TestConfig c;
    c.driven_clock = true;
    c.start_tick = 1000;
    c.ticks_per_read = 1;
    c.capture_stdout = true;
    c.record_interrupts = true;
    c.keys_scripted = true;
    c.scripted_keys = keys;
    watch_tick_reads(c, [](uint64_t) {});
    return c;
}

// The whole program, as a user would start it with these arguments.
inline int run_cinerun(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"Cinerun"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return run_player(int(words.size()), argv.data());
}

inline const std::string banner =
    "\nFLC/FLI Animation Player for Montaqua.\nVersion 3.02\nEsc ends playback; the keys 0 to 9 set the speed.\n\n";

// What the program printed after its banner.
inline std::string output_after_banner() {
    const std::string& out = pc::captured_stdout();
    if (out.compare(0, banner.size(), banner) != 0) return "<no banner>" + out;
    return out.substr(banner.size());
}

// INT 21h calls with this AH (and, when al >= 0, this AL) since the PC was made.
inline int dos_calls(uint8_t ah, int al = -1) {
    int n = 0;
    for (auto& rec : pc::interrupt_log())
        if (rec.number == 0x21 && rec.in.ah() == ah && (al < 0 || rec.in.al() == al)) ++n;
    return n;
}

// INT 10h calls with this AH.
inline int video_calls(uint8_t ah) {
    int n = 0;
    for (auto& rec : pc::interrupt_log())
        if (rec.number == 0x10 && rec.in.ah() == ah) ++n;
    return n;
}

// Times a substring occurs.
inline int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// A frame with no chunks: only its header (16 bytes), of any type.
inline std::vector<uint8_t> bare_frame(uint16_t type, uint32_t size = 16) {
    std::vector<uint8_t> f;
    append_u32(f, size);
    append_u16(f, type);
    append_u16(f, 0);
    f.resize(size < 16 ? 16 : size, 0);
    return f;
}

// A header of 128 bytes with the given fields and nothing after it.
inline std::vector<uint8_t> header_bytes(uint16_t id, uint16_t width, uint16_t height, uint32_t speed = 0) {
    FlicWriter w(id, width, height, speed);
    return w.finish(false);
}

inline std::string write_animation(const std::vector<uint8_t>& bytes, const std::string& name = "anim.flc") {
    return testing_support::write_file(name, bytes);
}

} // namespace player_fixtures
