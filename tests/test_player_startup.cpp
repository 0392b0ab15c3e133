// Cinerun as a whole, run in process: command line, start-up failures with
// their messages and exit codes, the video mode around playback, the header
// dump, and real animations played in memory and from disk alike.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "flc/frame_walker.h"
#include "player/loading.h"
#include "player/playback.h"
#include "player_fixtures.h"

namespace {

using namespace player_fixtures;

// The width must match the field. set_u32 suits size, speed, oframe1 and oframe2; the other fields
// patched here are 16 bits wide, and writing four bytes to one of them would also overwrite its
// neighbour.
void set_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
void set_u16(std::vector<uint8_t>& bytes, size_t at, uint16_t v) { std::memcpy(bytes.data() + at, &v, 2); }

// A small animation of BLACK frames.
std::vector<uint8_t> black_animation(uint16_t width = 320, uint16_t height = 200, int frames = 3,
                                     uint16_t id = FLC_ID, uint32_t speed = 70) {
    // The default speed of 70 ms comes to 1.26 ticks, so a delay of one tick, which keeps these
    // runs short.
    FlicWriter w(id, width, height, speed);
    for (int i = 0; i < frames; ++i) w.frame({{BLACK, {}}});
    return w.finish(true);
}

const std::string usage =
    "Usage:  Cinerun FileName.FLC [-options]\n\nOptions:\n\t-d   play directly from disk (don't load into RAM)\n";

// The thirteen lines of the header dump for `bytes` named `name`.
std::string dump_of(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The expected text uses the program's own header parser, so this checks the printing, not the
    // parsing. HeaderDumpShowsSixteenBitFieldsUnsignedAndThirtyTwoBitFieldsSigned spells its
    // numbers out instead. `bytes` must hold a whole header of 128 bytes.
    FlcHeader h = parse_flc_header(bytes.data());
    char text[1024];
    std::snprintf(text, sizeof text,
                  "FileName = %s\nHeader id = %04X\nfile size = %d\nframes = %d\nframe width = %d\n"
                  "frame height = %d\nframe depth = %d\nflags = %d\nspeed = %d\naspectx = %d\naspecty = %d\n"
                  "oframe1 = %d\noframe2 = %d\n",
                  name.c_str(), unsigned(h.id), int32_t(h.size), int(h.frames), int(h.width), int(h.height),
                  int(h.depth), int(h.flags), int32_t(h.speed), int(h.aspectx), int(h.aspecty),
                  int32_t(h.oframe1), int32_t(h.oframe2));
    return text;
}

std::string loading_line(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The size is shown signed, as in the dump, so the two lines agree for sizes of 2^31 and more.
    FlcHeader h = parse_flc_header(bytes.data());
    return "Loading \"" + name + "\", " + std::to_string(int32_t(h.size)) + " bytes, " + std::to_string(h.frames) +
           " frames...\n";
}

// The rows fill this by position, so a new field must go in at the same place in each of them.
// `pc` changes the configuration before it is installed. `out` is a function because the file's
// path, which several messages contain, is known only when the row runs.
struct Failure {
    const char* what;
    std::vector<uint8_t> file;          // written as anim.flc; empty: no file at all
    std::vector<std::string> args;      // "$F" stands for the file's path
    std::function<void(pc::TestConfig&)> pc;
    std::function<std::string(const std::string& path)> out;
    int code;
    int closes; // DOS closes of the animation file
};

std::vector<uint8_t> with_id(uint16_t id) {
    auto b = black_animation();
    set_u16(b, 4, id);
    return b;
}
// Only the header claims the new size; the frames stay those of a 4 x 2 animation. That is enough,
// since the rows using it must fail before any frame is decoded.
std::vector<uint8_t> with_size(uint16_t width, uint16_t height) {
    auto b = black_animation(4, 2);
    set_u16(b, 8, width);
    set_u16(b, 10, height);
    return b;
}

// Code 20 stands for failures before the file is opened, and 10 for a file, header, frame buffer
// or screen that cannot be used. A failure while loading the whole file or playing from disk still
// ends with code 0 and the header dump, after its message.
TEST(Startup, EveryFailureHasItsMessageAndExitCode) {
    auto fine = black_animation();
    auto too_long = fine;
    // One byte more than the file has is the smallest shortage that makes the whole-file read meet
    // the end of the file.
    set_u32(too_long, 0, uint32_t(fine.size() + 1));
    auto wide = black_animation(640, 480);
    auto no_pc_change = [](pc::TestConfig&) {};
    // The heap limits are one byte short of what is needed. 63999 refuses the 320 x 200 = 64000
    // byte frame buffer; 64000 + 127999 grants it and refuses the disk buffer of two pictures. The
    // 640 x 480 rows take away VBE, without which that size has no mode.
    const Failure cases[] = {
        {"no argument", {}, {}, no_pc_change, [](auto&) { return usage; }, 20, 0},
        {"no conventional memory", fine, {"$F"}, [](pc::TestConfig& c) { c.conventional_free_bytes = 32767; },
         [](auto&) { return std::string("DOS Memory allocation error!\n"); }, 20, 0},
        {"no such file", {}, {"$F"}, no_pc_change,
         [](auto& p) { return "Error opening file \"" + p + "\".\n"; }, 10, 0},
        {"option first", fine, {"-d", "$F"}, no_pc_change,
         [](auto&) { return std::string("Error opening file \"-d\".\n"); }, 10, 0},
        {"127 bytes", std::vector<uint8_t>(fine.begin(), fine.begin() + 127), {"$F"}, no_pc_change,
         [](auto&) { return std::string("Error reading header.\n"); }, 10, 1},
        {"empty file", std::vector<uint8_t>(), {"$F"}, no_pc_change,
         [](auto&) { return std::string("Error reading header.\n"); }, 10, 1},
        {"id AF13", with_id(0xAF13), {"$F"}, no_pc_change,
         [](auto&) { return std::string("Not a valid FLC file.\n"); }, 10, 1},
        {"1281 x 1024", with_size(1281, 1024), {"$F"}, no_pc_change,
         [](auto&) { return std::string("Frame size too large (1281 x 1024).\n"); }, 10, 1},
        {"1280 x 1025", with_size(1280, 1025), {"$F", "-d"}, no_pc_change,
         [](auto&) { return std::string("Frame size too large (1280 x 1025).\n"); }, 10, 1},
        {"width 0", with_size(0, 200), {"$F"}, no_pc_change,
         [](auto&) { return std::string("Error allocating frame buffer (0 bytes).\n"); }, 10, 0},
        {"frame buffer refused", black_animation(), {"$F"}, [](pc::TestConfig& c) { c.heap_limit = 63999; },
         [](auto&) { return std::string("Error allocating frame buffer (64000 bytes).\n"); }, 10, 0},
        {"whole file short", too_long, {"$F"}, no_pc_change,
         [too_long](auto& p) { return loading_line(p, too_long) + "Error reading file (EOF)\n" + dump_of(p, too_long); },
         0, 0},
        {"disk buffer refused", fine, {"$F", "-d"}, [](pc::TestConfig& c) { c.heap_limit = 64000 + 127999; },
         [fine](auto& p) { return "Insufficient memory!\n" + dump_of(p, fine); }, 0, 1},
        {"no graphics mode", wide, {"$F"}, [](pc::TestConfig& c) { c.vbe_present = false; },
         [wide](auto& p) { return loading_line(p, wide) + "Unable to open graphics screen (640 x 480)\n"; }, 10, 1},
        {"no graphics mode, from disk", wide, {"$F", "-d"}, [](pc::TestConfig& c) { c.vbe_present = false; },
         [](auto&) { return std::string("Unable to open graphics screen (640 x 480)\n"); }, 10, 0},
    };
    for (auto& c : cases) {
        // A row that got as far as playing would repeat passes without end, so an Esc is left
        // waiting to stop it.
        auto cfg = driven_pc("\x1b");
        c.pc(cfg);
        pc::install(cfg);
        std::string path = testing_support::temp_dir() + "/anim.flc";
        // An empty vector normally means that no file is written. The row for an existing file of
        // no bytes is told apart by its name alone, so that name must stay the same in both
        // places.
        if (!c.file.empty() || std::string(c.what) == "empty file") testing_support::write_file(path, c.file);
        std::vector<std::string> args;
        for (auto& a : c.args) args.push_back(a == "$F" ? path : a);
        EXPECT_EQ(run_cinerun(args), c.code) << c.what;
        EXPECT_EQ(output_after_banner(), c.out(path)) << c.what;
        EXPECT_EQ(dos_calls(0x3E), c.closes) << c.what;
        // DOS function 48h allocates memory. Its absence shows that the arguments are checked
        // before the program asks for any.
        if (c.args.empty()) {
            EXPECT_EQ(dos_calls(0x48), 0) << "no argument: no memory is asked for";
        }
    }
}

TEST(Startup, PlaysRestoresTheModeAndDumpsTheHeader) {
    auto bytes = black_animation(320, 200, 3);
    for (bool disk : {false, true}) {
        pc::install(driven_pc("\x1b"));
        std::string path = write_animation(bytes);
        std::vector<std::string> args = {path};
        if (disk) args.push_back("-d");
        EXPECT_EQ(run_cinerun(args), 0);
        // Loading is announced only when the file goes into memory; disk play goes straight to the
        // header dump.
        std::string expect = (disk ? "" : loading_line(path, bytes)) + dump_of(path, bytes);
        EXPECT_EQ(output_after_banner(), expect);
        EXPECT_EQ(video_calls(0x0F), 1) << "the mode is read once, before the screen is opened";
        // Address 0x449 is where the BIOS keeps the current video mode.
        EXPECT_EQ(pc::low_memory()[0x449], 3) << "the text mode found at start is set again";
        auto& log = pc::interrupt_log();
        ASSERT_FALSE(log.empty());
        int mode_sets = 0;
        uint8_t last_mode = 0;
        // Function 0 of interrupt 10h sets a mode. Two calls are expected, one to enter graphics
        // and one to go back, and the last must be the text mode 3.
        for (auto& r : log)
            if (r.number == 0x10 && r.in.ah() == 0x00) {
                ++mode_sets;
                last_mode = r.in.al();
            }
        EXPECT_EQ(mode_sets, 2);
        EXPECT_EQ(last_mode, 3);
        EXPECT_EQ(dos_calls(0x3E), 1) << "closed after loading, or after playback from disk";
    }
}

// The values have their top bits set so that a wrong signedness shows: 65535 would print as -1 in
// a signed 16 bit field, and 0xFFFFFFF0 prints as -16, not as 4294967280.
TEST(Startup, HeaderDumpShowsSixteenBitFieldsUnsignedAndThirtyTwoBitFieldsSigned) {
    auto bytes = black_animation(320, 200, 2);
    set_u16(bytes, 6, 65535);       // frames
    set_u16(bytes, 12, 16);         // depth
    set_u16(bytes, 14, 0xFFFF);     // flags
    set_u32(bytes, 16, 0x80000000); // speed
    set_u16(bytes, 38, 40000);      // aspectx
    set_u16(bytes, 40, 2);          // aspecty
    set_u32(bytes, 80, 0xFFFFFFFF); // oframe1: a pass from there finds nothing
    set_u32(bytes, 84, 0x7FFFFFFF);
    set_u32(bytes, 0, 0xFFFFFFF0);  // size: too much for memory, so from disk
    // No keys are needed, because a pass that starts at oframe1 = 0xFFFFFFFF finds no frame and
    // ends playback by itself. The silent change to disk play is also why no loading line is
    // expected below.
    pc::install(driven_pc());
    std::string path = write_animation(bytes, "dump.flc");
    EXPECT_EQ(run_cinerun({path}), 0);
    EXPECT_EQ(output_after_banner(),
              "FileName = " + path +
                  "\nHeader id = AF12\nfile size = -16\nframes = 65535\nframe width = 320\nframe height = 200\n"
                  "frame depth = 16\nflags = 65535\nspeed = -2147483648\naspectx = 40000\naspecty = 2\n"
                  "oframe1 = -1\noframe2 = 2147483647\n");
}

// An option counts when it begins with -d or -D, whatever follows, and it may stand behind others,
// as in -x -d. A lone dash or a d without one is ignored, and so is an unknown option.
TEST(Startup, OptionsAfterTheFileName) {
    const struct {
        std::vector<std::string> options;
        bool disk;
    } cases[] = {
        {{}, false},         {{"-d"}, true},      {{"-D"}, true},   {{"-disk"}, true}, {{"-x", "other"}, false},
        {{"-"}, false},      {{"d"}, false},      {{"-x", "-d"}, true},
    };
    auto bytes = black_animation(4, 2, 2);
    for (auto& c : cases) {
        pc::install(driven_pc("\x1b"));
        std::string path = write_animation(bytes);
        std::vector<std::string> args = {path};
        args.insert(args.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(run_cinerun(args), 0);
        // run_cinerun leaves the player's state as it was at the end, so the mode chosen can still
        // be read here.
        EXPECT_EQ(player.disk_mode, c.disk) << (c.options.empty() ? "" : c.options[0]);
        EXPECT_EQ(output_after_banner(), (c.disk ? "" : loading_line(path, bytes)) + dump_of(path, bytes))
            << "no word about other arguments";
    }
}

// Disk play is the fallback when the header gives no size to load or the heap cannot hold the
// file. The user is not told: the output is the dump alone, without the loading line.
TEST(Startup, WholeFileThatCannotBeHadIsPlayedFromDiskSilently) {
    auto bytes = black_animation(4, 2, 2);
    auto zero_size = bytes;
    set_u32(zero_size, 0, 0);
    // The second limit is 34 bytes: 8 for the picture and 26 for the disk buffer. That buffer
    // starts at 16 and has to grow by 10 to hold a BLACK frame of 22 bytes and the next size field
    // of 4. The file with its 128 byte header does not fit.
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        uint64_t heap_limit;
    } cases[] = {
        {"header size 0", zero_size, uint64_t(1) << 30},
        {"heap too small for the file", bytes, 8 + 16 + 10}, // picture, disk buffer, not the file
    };
    for (auto& c : cases) {
        // The x after the first frame does nothing and the Esc after the second stops playback, so
        // exactly two frames are read.
        auto cfg = driven_pc("x\x1b");
        cfg.heap_limit = c.heap_limit;
        pc::install(cfg);
        std::string path = write_animation(c.file);
        EXPECT_EQ(run_cinerun({path}), 0) << c.what;
        EXPECT_TRUE(player.disk_mode) << c.what;
        EXPECT_EQ(output_after_banner(), dump_of(path, c.file)) << c.what;
        EXPECT_EQ(dos_calls(0x3F, -1), 1 + 1 + 2) << c.what << ": header, first size, two frames";
    }
}

// A start mode of 0 is taken as nothing to go back to, so one mode is set here where the run
// starting in mode 3 sets two.
TEST(Startup, TextModeZeroAtStartIsNotSetAgain) {
    auto cfg = driven_pc("\x1b");
    cfg.start_video_mode = 0;
    pc::install(cfg);
    std::string path = write_animation(black_animation());
    EXPECT_EQ(run_cinerun({path}), 0);
    EXPECT_EQ(video_calls(0x00), 1) << "only the graphics mode was set";
}

// The read fails before the screen is opened, so there is no call to get the mode (0Fh), to set it
// (00h) or to VBE (4Fh).
TEST(Startup, ShortWholeFileReadNeverTouchesTheScreen) {
    auto bytes = black_animation();
    set_u32(bytes, 0, uint32_t(bytes.size() + 1000));
    pc::install(driven_pc());
    std::string path = write_animation(bytes);
    EXPECT_EQ(run_cinerun({path}), 0);
    EXPECT_EQ(video_calls(0x0F) + video_calls(0x00) + video_calls(0x4F), 0);
}

TEST(Startup, RunsAgainAndAgainOnOnePc) {
    auto bytes = black_animation(4, 2, 3);
    // Both runs draw on one queue: the first takes x and Esc and stops after two frames, the
    // second takes x, x and Esc and plays all three. The PC is installed once on purpose, so that
    // anything left behind by the first run would show in the second.
    pc::install(driven_pc("x\x1b" "xx\x1b"));
    std::string path = write_animation(bytes);
    EXPECT_EQ(run_cinerun({path}), 0);
    // This is a copy, taken before the log is emptied for the second run.
    std::string first = pc::captured_stdout();
    pc::captured_stdout().clear();
    EXPECT_EQ(run_cinerun({path, "-d"}), 0);
    EXPECT_EQ(pc::captured_stdout(), banner + dump_of(path, bytes)) << "nothing of the first run carries over";
    EXPECT_EQ(first, banner + loading_line(path, bytes) + dump_of(path, bytes));
}

// Real animations: each plays a number of frames in memory and from disk,
// and both ways end on the same picture.
TEST(Startup, CorpusAnimationsPlayTheSameInMemoryAndFromDisk) {
    auto files = testing_support::corpus_files("flic");
    if (files.empty()) GTEST_SKIP() << "no corpus of animations beside the project";
    // The 24 x keys have no effect and the Esc then stops the run, so both ways end at the same
    // key. Without the Esc a sound animation would repeat for ever.
    const std::string keys = std::string(24, 'x') + "\x1b";
    for (auto& file : files) {
        auto bytes = testing_support::read_file(file);
        std::vector<uint8_t> pictures[2];
        int codes[2];
        for (int disk = 0; disk < 2; ++disk) {
            auto cfg = driven_pc(keys);
            cfg.heap_limit = 256u << 20;
            // Each way gets a new PC, so both start with the same clock, keys and free heap.
            pc::install(cfg);
            std::vector<std::string> args = {file};
            if (disk) args.push_back("-d");
            codes[disk] = run_cinerun(args);
            if (codes[disk] == 0) {
                std::string out = output_after_banner();
                // This is the last line of the header dump, so finding it shows that the dump was
                // written to its end.
                EXPECT_NE(out.find("oframe2 = "), std::string::npos) << file;
                EXPECT_EQ(out.find("Unknown FRAME hunk"), std::string::npos) << file << "\n" << out;
            }
            // The picture is copied now because the second run uses the same player state. If no
            // frame buffer exists, the vector stays empty.
            if (player.frame_buffer)
                pictures[disk].assign(player.frame_buffer, player.frame_buffer + size_t(player.flc_header.width) * player.flc_header.height);
        }
        EXPECT_EQ(codes[0], 0) << file;
        EXPECT_EQ(codes[1], 0) << file;
        // a header size other than the file's length plays other frames in memory
        if (bytes.size() >= 4 && get_u32(bytes.data()) == bytes.size()) {
            // Comparing inside EXPECT_TRUE makes a failure name the file without printing two
            // whole pictures.
            EXPECT_TRUE(pictures[0] == pictures[1]) << file;
        }
    }
}

// Damaged files: whatever they hold, both ways end with an exit code and
// never touch a byte outside a buffer (the sanitizers watch).
TEST(Startup, DamagedAnimationsEndCleanlyInMemoryAndFromDisk) {
    auto files = testing_support::corpus_files("fuzzed");
    if (files.empty()) GTEST_SKIP() << "no corpus of damaged files beside the project";
    // This also bounds the run for damaged files whose frames can still be played over and over.
    const std::string keys = std::string(40, 'x') + "\x1b";
    for (auto& file : files) {
        int codes[2];
        for (int disk = 0; disk < 2; ++disk) {
            auto cfg = driven_pc(keys);
            cfg.heap_limit = 256u << 20;
            pc::install(cfg);
            std::vector<std::string> args = {file};
            if (disk) args.push_back("-d");
            codes[disk] = run_cinerun(args);
            if (codes[disk] == 0) {
                EXPECT_NE(pc::captured_stdout().find("oframe2 = "), std::string::npos) << file;
            }
        }
        // The codes must agree but need not be 0, since a damaged header may be refused in both
        // modes. Pictures are not compared: a header size that differs from the file's length
        // makes the two modes play different frames.
        EXPECT_EQ(codes[0], codes[1]) << file;
    }
}

} // namespace
