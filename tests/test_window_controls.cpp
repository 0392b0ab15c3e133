// The player's controls apart from any desktop: the caption that says where
// the picture is, the snapshot file, the step back through the loop on the
// machine's own clock, and that every key is written down for the user.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/dac_colour.h"
#include "host/picture_caption.h"
#include "host/snapshot.h"
#include "pc/attach.h"
#include "player_fixtures.h"
#include "tools/png_io.h"

namespace {

using namespace player_fixtures;
namespace fs = std::filesystem;

// ---- the caption --------------------------------------------------------------------

TEST(PictureCaption, SaysNumberLengthPauseAndNote) {
    struct Case {
        pc::PicturePosition at;
        bool paused;
        const char* note;
        const char* want;
    } cases[] = {
        {{0, 0}, false, "", "Cinerun - a.flc"},
        {{12, 0}, false, "", "Cinerun - a.flc - 12/?"},
        {{12, 50}, false, "", "Cinerun - a.flc - 12/50"},
        {{12, 50}, true, "", "Cinerun - a.flc - 12/50 (paused)"},
        {{3, 0}, true, "saved a-0003.png", "Cinerun - a.flc - 3/? (paused) - saved a-0003.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::picture_caption("Cinerun - a.flc", c.at, c.paused, c.note), c.want);
}

TEST(PictureCaption, PaceHoldsBackAChangeUntilItsIntervalIsOver) {
    host::CaptionPace pace(100);
    EXPECT_TRUE(pace.due("1/?", 1000));
    EXPECT_FALSE(pace.due("1/?", 1200)) << "an unchanged caption is not put out again";
    EXPECT_FALSE(pace.due("2/?", 1050)) << "a change within the interval waits";
    EXPECT_TRUE(pace.due("2/?", 1100));
    pace.forget();
    EXPECT_TRUE(pace.due("2/?", 1300)) << "a caption cleared away is put out again";
    host::CaptionNote note;
    note.set("saved x.png", 0);
    EXPECT_EQ(note.text(host::caption_note_ns - 1), "saved x.png");
    EXPECT_EQ(note.text(host::caption_note_ns), "");
}

// ---- the snapshot -----------------------------------------------------------------

TEST(Snapshot, NamesComeFromTheFileAndThePictureNumber) {
    EXPECT_EQ(host::snapshot_name("dir/sub/Intro.FLC", 7, 1), "Intro-0007.png");
    EXPECT_EQ(host::snapshot_name("anim.flc", 12345, 1), "anim-12345.png");
    EXPECT_EQ(host::snapshot_name("anim.flc", 12, 3), "anim-0012-3.png");
    EXPECT_EQ(host::snapshot_name(".hidden", 1, 1), ".hidden-0001.png");
    EXPECT_EQ(host::snapshot_name("", 1, 1), "picture-0001.png");
}

// A 4 x 3 mode in a wider line, every pixel its own index.
struct SmallScreen {
    std::vector<uint8_t> memory = std::vector<uint8_t>(8 * 3, 0);
    pc::ScreenView view;
    SmallScreen() {
        view.graphics = true;
        view.width = 4;
        view.height = 3;
        view.bytes_per_line = 8;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) memory[size_t(y) * 8 + size_t(x)] = uint8_t(y * 4 + x);
        for (int i = 0; i < 256; ++i) {
            view.dac[i][0] = uint8_t(i & 63);
            view.dac[i][1] = uint8_t((i * 5) & 63);
            view.dac[i][2] = 63;
        }
        view.video_memory = memory.data();
        view.video_memory_bytes = memory.size();
    }
};

TEST(Snapshot, WritesTheModeThroughTheDacAndNeverReplacesAFile) {
    const std::string dir = testing_support::temp_dir();
    SmallScreen s;
    std::ofstream(dir + "/anim-0002.png") << "kept";
    std::string why;
    const std::string first = host::save_snapshot(s.view, "x/anim.flc", 2, why, dir);
    const std::string second = host::save_snapshot(s.view, "x/anim.flc", 2, why, dir);
    EXPECT_EQ(first, "anim-0002-2.png") << why;
    EXPECT_EQ(second, "anim-0002-3.png") << why;
    std::ifstream kept(dir + "/anim-0002.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");

    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(read_png_rgb(dir + "/" + first, &w, &h, &rgb));
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 3);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(rgb[size_t(i) * 3 + 0], base::dac_to_8bit(uint8_t(i & 63))) << i;
        EXPECT_EQ(rgb[size_t(i) * 3 + 1], base::dac_to_8bit(uint8_t((i * 5) & 63))) << i;
        EXPECT_EQ(rgb[size_t(i) * 3 + 2], 255) << i;
    }
    // nothing is left aside
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += !e.path().filename().string().starts_with(".");
    EXPECT_EQ(files, 3);
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_FALSE(e.path().filename().string().starts_with("."));
}

// As every other output: 0666 under the umask, not mkstemp's 0600.
TEST(Snapshot, TakesTheModeOfANewFileUnderTheUmask) {
    const std::string dir = testing_support::temp_dir();
    SmallScreen s;
    const mode_t kept = umask(0);
    int number = 0;
    for (mode_t mask : {mode_t(022), mode_t(002), mode_t(077)}) {
        umask(mask);
        std::string why;
        const std::string name = host::save_snapshot(s.view, "m.flc", ++number, why, dir);
        ASSERT_FALSE(name.empty()) << why;
        struct stat st {};
        ASSERT_EQ(stat((dir + "/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    }
    umask(kept);
}

TEST(Snapshot, AFolderItCannotWriteInSaysWhyAndLeavesNothing) {
    if (geteuid() == 0) {
        // root writes anywhere: a folder that is no folder instead
        const std::string dir = testing_support::temp_dir();
        std::ofstream(dir + "/plain") << "x";
        SmallScreen s;
        std::string why;
        EXPECT_EQ(host::save_snapshot(s.view, "a.flc", 1, why, dir + "/plain"), "");
        EXPECT_FALSE(why.empty());
        return;
    }
    const std::string dir = testing_support::temp_dir();
    chmod(dir.c_str(), 0500);
    SmallScreen s;
    std::string why;
    EXPECT_EQ(host::save_snapshot(s.view, "a.flc", 1, why, dir), "");
    EXPECT_FALSE(why.empty());
    chmod(dir.c_str(), 0700);
    EXPECT_TRUE(fs::is_empty(dir));
}

// libpng is loaded when the first snapshot is written: a library that is
// missing, or is not libpng, is named in the answer and leaves no file.
TEST(Snapshot, ALibraryThatCannotWriteThePictureIsNamedAndLeavesNothing) {
    struct Case {
        const char* library;
        const char* said;
    } cases[] = {
        {"libpng-absent.so.16", "libpng-absent.so.16"},
        {"libz.so.1", "libz.so.1 lacks png_create_write_struct"},
    };
    SmallScreen s;
    for (const Case& c : cases) {
        const std::string dir = testing_support::temp_dir();
        for (int attempt = 0; attempt < 2; ++attempt) { // asked again: the same answer
            std::string why;
            EXPECT_EQ(host::save_snapshot(s.view, "a.flc", 1, why, dir, c.library), "") << c.library;
            EXPECT_NE(why.find(c.said), std::string::npos) << why;
        }
        EXPECT_TRUE(fs::is_empty(dir)) << c.library;
        std::string why;
        EXPECT_EQ(host::save_snapshot(s.view, "a.flc", 1, why, dir), "a-0001.png") << "the real one still writes: " << why;
    }
}

// An error inside libpng comes back through the loaded table's error
// handling as an answer, not an abort: a picture wider than libpng takes.
TEST(Snapshot, AnErrorInsideLibpngIsAnswerAndLeavesNothing) {
    const std::string dir = testing_support::temp_dir();
    std::vector<uint8_t> memory(2'000'000, 7);
    SmallScreen s;
    s.view.width = int(memory.size());
    s.view.height = 1;
    s.view.bytes_per_line = int(memory.size());
    s.view.video_memory = memory.data();
    s.view.video_memory_bytes = memory.size();
    std::string why;
    EXPECT_EQ(host::save_snapshot(s.view, "wide.flc", 1, why, dir), "");
    EXPECT_NE(why.find("cannot write the picture: Invalid IHDR data"), std::string::npos) << why;
    EXPECT_TRUE(fs::is_empty(dir));
    // and the next picture is written
    EXPECT_EQ(host::save_snapshot(SmallScreen().view, "wide.flc", 1, why, dir), "wide-0001.png") << why;
}

// ---- the step back, on the machine's driven clock -------------------------------------

// A back end as a window is one: it presents, brings keys, and runs `script`
// on every service.  Each presentation notes the picture's number and the
// colour index at the centre.
struct Watcher final : pc::Backend {
    std::vector<std::string>* log;
    std::function<void()> script;
    explicit Watcher(std::vector<std::string>* l) : log(l) {}
    void service() override {
        if (script) script();
    }
    int64_t next_service_ns(int64_t last) const override { return last; }
    bool delivers_keys() const override { return true; }
    bool presents() const override { return true; }
    void present() override {
        pc::ScreenView v = pc::screen();
        if (!v.graphics) return;
        const uint8_t index = v.video_memory[size_t(100) * size_t(v.bytes_per_line) + 160];
        const std::string e = std::to_string(pc::picture_position().number) + ":" + std::to_string(index);
        if (log->empty() || log->back() != e) log->push_back(e);
    }
};

// `count` 16 x 16 pictures of colour index 1, 2, ... and the ring frame back
// to the first; 4 ticks apart.
std::string solid_pictures(int count) {
    FlicAnimation a(flc::FLC_ID, 16, 16, 220);
    std::vector<uint8_t> palette(768, 0);
    for (int i = 1; i <= count; ++i) palette[size_t(i) * 3] = uint8_t(i * 16);
    for (int i = 1; i <= count; ++i) a.add_picture(std::vector<uint8_t>(256, uint8_t(i)), palette);
    return write_animation(a.finish(), "solid.flc");
}

// Plays `file` and, once picture `pause_at` of pass `pause_in_pass` is
// out, pauses and types `keys` (',' back, '.' on) far apart; the log of
// what was presented from the pause on.
std::vector<std::string> steps(const std::string& file, int pause_in_pass, int pause_at, const std::string& keys) {
    pc::TestConfig c = driven_pc();
    pc::install(c);
    std::vector<std::string> log;
    auto& w = static_cast<Watcher&>(pc::attach_backend(std::make_unique<Watcher>(&log)));
    int services = 0, paused_at = -1, passes = 0, last_number = 0;
    size_t next_key = 0;
    bool ended = false;
    w.script = [&] {
        ++services;
        const int number = pc::picture_position().number;
        if (number < last_number) ++passes;
        last_number = number;
        if (paused_at < 0) {
            if (passes + 1 == pause_in_pass && number == pause_at && !log.empty() &&
                log.back().starts_with(std::to_string(number) + ":")) {
                paused_at = services;
                pc::pause_clock(true);
                log = {log.back()};
            }
            return;
        }
        if ((services - paused_at) % 400 != 0) return;
        if (next_key < keys.size()) {
            const char k = keys[next_key++];
            log.push_back(std::string(1, k));
            if (k == ',') pc::step_back_clock();
            else pc::step_clock();
            return;
        }
        if (ended) return;
        ended = true;
        log.push_back("esc");
        pc::push_key(0x1B, 0x01);
        pc::end_waits_now();
    };
    EXPECT_EQ(run_cinerun({file}), 0);
    pc::shutdown();
    // Esc lets the picture being made out: what the steps showed stops there
    log.erase(std::find(log.begin(), log.end(), "esc"), log.end());
    return log;
}

// First pass: pictures 1 to 5 and the ring frame, 6, which shows 1 again;
// every later pass from picture 2.
TEST(StepBack, ShowsThePictureBeforeAndStepsOnToTheSameAgain) {
    const std::string file = solid_pictures(5);
    struct Case {
        const char* name;
        int pass, at;
        std::string keys;
        std::vector<std::string> want;
    } cases[] = {
        {"within the first pass", 1, 4, ",,.", {"4:4", ",", "3:3", ",", "2:2", ".", "3:3"}},
        // the loop's length is not known yet: it runs through to the ring frame
        {"from the very first picture", 1, 1, ",.", {"1:1", ",", "6:1", ".", "2:2"}},
        {"across the loop's start", 2, 2, ",.,", {"2:2", ",", "6:1", ".", "2:2", ",", "6:1"}},
        {"in a later pass", 3, 5, ",,..", {"5:5", ",", "4:4", ",", "3:3", ".", "4:4", ".", "5:5"}},
    };
    for (const Case& c : cases) EXPECT_EQ(steps(file, c.pass, c.at, c.keys), c.want) << c.name;
}

TEST(StepBack, DoesNothingUnlessPaused) {
    pc::TestConfig c = driven_pc();
    pc::install(c);
    pc::set_picture_number(3, 5);
    pc::step_back_clock();
    EXPECT_FALSE(pc::clock_seeking());
    pc::pause_clock(true);
    pc::step_back_clock();
    EXPECT_TRUE(pc::clock_seeking());
    pc::pause_clock(false);
    EXPECT_FALSE(pc::clock_seeking()) << "going on ends the seek";
    pc::shutdown();
}

// ---- every key written down --------------------------------------------------------

TEST(KeysWrittenDown, HelpManPageAndReadmeNameEveryKey) {
    const std::string help = testing_support::run_shell("'" BUILD_DIR "/Cinerun' --help").out;
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    struct Text {
        const char* name;
        std::string text;
        std::vector<std::string> keys;
    } texts[] = {
        {"--help",
         help,
         {"\n  Esc, q ", "\n  0 ", "to 9", "\n  Space ", "\n  . ", "\n  , ", "\n  s ", "\n  F11, Alt+Enter, f ", "\n  z "}},
        {"man page", read(SOURCE_DIR "/man/Cinerun.1"),
         {".B Esc\n", ".B q\n", ".B 0\n", "\" to \" 9", ".B Space\n", ".B .\n", ".B ,\n", ".B s\n", ".BR F11 \", \" Alt+Enter \", \" f\n", ".B z\n"}},
        {"README", read(SOURCE_DIR "/README.md"),
         {"Esc", "`q`", "`0`", "`9`", "Space", "`.`", "`,`", "`s`", "F11", "Alt+Enter", "`f`", "`z`"}},
    };
    for (const Text& t : texts) {
        ASSERT_FALSE(t.text.empty()) << t.name;
        for (const std::string& k : t.keys) EXPECT_NE(t.text.find(k), std::string::npos) << t.name << ": " << k;
    }
}

} // namespace
