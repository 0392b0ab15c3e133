// The machine's memory as programs meet it: what the extender hands out
// starts zeroed, so a frame cut short shows the same picture on every run;
// a run past the first megabyte or video memory stops the program where it
// happens; and what the player prints behind the terminal picture is kept
// in bounded memory.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <regex>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "inspect/pc_inspect.h"
#include "pc/kept_output.h"
#include "support/test_support.h"
#include "tools/flic_writer.h"
#include "tools/png_io.h"

namespace {

using testing_support::shell_quoted;
using Bytes = std::vector<uint8_t>;

const std::string flcframes = std::string(BUILD_DIR) + "/tools/flcframes";
const std::string flcexport = std::string(BUILD_DIR) + "/tools/flcexport";
const std::string cinerun = std::string(BUILD_DIR) + "/Cinerun";

// ---- zeroed memory ----------------------------------------------------------

TEST(ExtenderHeap, HandsOutZeroedMemoryAndZeroesWhatABlockGrowsBy) {
    pc::install(testing_support::scripted_pc());
    // blocks freed dirty, so that a fresh one may reuse their memory
    for (int i = 0; i < 8; ++i) {
        auto* dirty = static_cast<uint8_t*>(pc::heap_alloc(70000));
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xA5, 70000);
        pc::heap_free(dirty);
    }
    auto* block = static_cast<uint8_t*>(pc::heap_alloc(70000));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::count(block, block + 70000, 0), 70000);
    std::memset(block, 0x11, 70000);
    block = static_cast<uint8_t*>(pc::heap_realloc(block, 300000));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::count(block, block + 70000, 0x11), 70000) << "the old contents are kept";
    EXPECT_EQ(std::count(block + 70000, block + 300000, 0), 230000) << "the new part is zero";
    pc::shutdown();
}

// Blocks of a megabyte and more are mappings of their own: a block that
// grows into one, within one, or shrinks out of one keeps what it held and
// is zero beyond it, and a fresh one after a dirty one is zero too.
TEST(ExtenderHeap, BlocksOnEitherSideOfTheLargeSizeKeepTheirContentsAndStartZeroed) {
    struct Change {
        uint64_t from, to;
    };
    const Change changes[] = {{70000, 300000},         {300000, 3u << 20},     {3u << 20, (5u << 20) + 7},
                              {(5u << 20) + 7, 200000}, {(2u << 20) - 1, 2u << 20}, {4u << 20, 1u << 20}};
    pc::install(testing_support::scripted_pc());
    for (const Change& c : changes) {
        auto* dirty = static_cast<uint8_t*>(pc::heap_alloc(c.from));
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xA5, c.from);
        pc::heap_free(dirty);
        auto* block = static_cast<uint8_t*>(pc::heap_alloc(c.from));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(uint64_t(std::count(block, block + c.from, 0)), c.from) << c.from;
        std::memset(block, 0x11, c.from);
        block = static_cast<uint8_t*>(pc::heap_realloc(block, c.to));
        ASSERT_NE(block, nullptr);
        const uint64_t kept = std::min(c.from, c.to);
        EXPECT_EQ(uint64_t(std::count(block, block + kept, 0x11)), kept) << c.from << " to " << c.to;
        EXPECT_EQ(uint64_t(std::count(block + kept, block + c.to, 0)), c.to - kept) << c.from << " to " << c.to;
        EXPECT_EQ(pc::heap_in_use(), c.to);
        block[c.to - 1] = 0x22; // the whole block is there to write
        pc::heap_free(block);
        EXPECT_EQ(pc::heap_in_use(), 0u);
    }
    // blocks still held when the machine goes are given back with it
    ASSERT_NE(pc::heap_alloc(3u << 20), nullptr);
    ASSERT_NE(pc::heap_alloc(1000), nullptr);
    pc::shutdown();
}

// A 320 x 200 animation whose first frame, a BYTE_RUN picture of colour 1
// (white; 0 is black), is cut off after `rows_kept` of its rows.
Bytes cut_animation(int rows_kept) {
    FlicWriter w(0xAF12, 320, 200, 5);
    // one packet: entries 0 (black) and 1 (white)
    const Bytes palette{1, 0, 0, 2, 0, 0, 0, 255, 255, 255};
    const Bytes pixels(320 * 200, 1);
    const Bytes picture = encode_byte_run(pixels.data(), 320, 200);
    w.frame({{4, palette}, {15, picture}});
    w.frame({{15, picture}});
    Bytes file = w.finish();
    // the rows of a one-colour BYTE_RUN picture are equally long
    const size_t row_bytes = (picture.size()) / 200;
    file.resize(128 + 16 + 6 + palette.size() + 6 + size_t(rows_kept) * row_bytes);
    return file;
}

// The picture flcframes writes for the first frame of `file`, with freshly
// handed out memory full of `fill` wherever the allocators let a test say.
std::vector<uint8_t> first_picture(const std::string& dir, const std::string& file, int fill) {
    const std::string out = dir + "/frames" + std::to_string(fill);
    const std::string environment = "MALLOC_PERTURB_=" + std::to_string(fill) +
                                    " ASAN_OPTIONS=detect_leaks=0:max_malloc_fill_size=67108864:malloc_fill_byte=" +
                                    std::to_string(fill);
    const auto r = testing_support::run_shell(environment + " " + shell_quoted(flcframes) + " " + shell_quoted(file) +
                                              " " + shell_quoted(out) + " -d 2>&1");
    // written, and said damaged: the file is shorter than its header says
    EXPECT_EQ(testing_support::exit_code(r.status), 1) << r.out;
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(read_png_rgb(out + "/0001.png", &w, &h, &rgb)) << r.out;
    return rgb;
}

// Rows from `first` on, in RGB triples of `width` pixels, all black.
bool black_from_row(const std::vector<uint8_t>& rgb, int width, int first) {
    const size_t from = size_t(first) * size_t(width) * 3;
    return rgb.size() > from && std::all_of(rgb.begin() + long(from), rgb.end(), [](uint8_t c) { return c == 0; });
}

TEST(CutFrame, ShowsBlackWhereItWroteNothingOnEveryRun) {
    const std::string dir = testing_support::temp_dir();
    const std::string file = testing_support::write_file(dir + "/cut.flc", cut_animation(80));
    const std::vector<uint8_t> a = first_picture(dir, file, 165);
    const std::vector<uint8_t> b = first_picture(dir, file, 90);
    ASSERT_EQ(a.size(), size_t(320 * 200 * 3));
    EXPECT_TRUE(a == b) << "two runs differ";
    EXPECT_TRUE(std::all_of(a.begin(), a.begin() + 320 * 3 * 70, [](uint8_t c) { return c == 255; }))
        << "the rows the frame holds are white";
    EXPECT_TRUE(black_from_row(a, 320, 81)) << "the rows it never wrote are black";
}

TEST(CutFrame, ACutCorpusFileGivesTheSameExportOnEveryRun) {
    const std::string corpus = testing_support::corpus_dir();
    const std::string source = corpus + "/flic/dos35cd__DEPRSNTS.FLI";
    if (corpus.empty() || access(source.c_str(), R_OK) != 0) GTEST_SKIP() << "the corpus is not here";
    const std::string dir = testing_support::temp_dir();
    Bytes bytes = testing_support::read_file(source);
    bytes.resize(1721);
    const std::string file = testing_support::write_file(dir + "/cut.fli", bytes);
    const std::vector<uint8_t> a = first_picture(dir, file, 165);
    EXPECT_TRUE(a == first_picture(dir, file, 90)) << "two runs of flcframes differ";
    EXPECT_TRUE(black_from_row(a, 320, 113)) << "the rows the cut frame never wrote are black";
    for (int fill : {165, 90}) {
        const auto r = testing_support::run_shell(
            "cd " + shell_quoted(dir) + " && MALLOC_PERTURB_=" + std::to_string(fill) +
            " ASAN_OPTIONS=detect_leaks=0:max_malloc_fill_size=67108864:malloc_fill_byte=" + std::to_string(fill) +
            " " + shell_quoted(flcexport) + " cut.fli " + std::to_string(fill) + ".gif -d");
        // written, and said damaged: the file is shorter than its header says
        ASSERT_EQ(testing_support::exit_code(r.status), 1) << r.out;
    }
    EXPECT_EQ(testing_support::read_file(dir + "/165.gif"), testing_support::read_file(dir + "/90.gif"));
}

// ---- guards -----------------------------------------------------------------

class MemoryGuards : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A guard's page stops the write: the sanitizer reports it, or the signal
// ends the program.
#if defined(__SANITIZE_ADDRESS__)
#define EXPECT_STOPPED_BY_GUARD(statement) EXPECT_DEATH(statement, "SEGV on unknown address")
#else
#define EXPECT_STOPPED_BY_GUARD(statement) EXPECT_EXIT(statement, ::testing::KilledBySignal(SIGSEGV), "")
#endif

// One byte written at `at`, where no byte may be.
void write_byte_at(uint8_t* at) { *static_cast<volatile uint8_t*>(at) = 0x5A; }

TEST_F(MemoryGuards, AByteJustOutsideTheFirstMegabyteStopsTheProgram) {
    auto overrun = [](long offset) {
        pc::install(pc::TestConfig{});
        write_byte_at(pc::low_memory() + offset);
        pc::shutdown();
    };
    EXPECT_STOPPED_BY_GUARD(overrun(-1));
    EXPECT_STOPPED_BY_GUARD(overrun(long(pc::low_memory_bytes)));
}

TEST_F(MemoryGuards, AByteJustOutsideVideoMemoryStopsTheProgram) {
    auto overrun = [](bool after) {
        pc::install(pc::TestConfig{});
        testing_support::set_bios_mode(0x13); // the screen shows video memory
        const pc::ScreenView view = pc::screen();
        auto* vram = const_cast<uint8_t*>(view.video_memory);
        write_byte_at(after ? vram + view.video_memory_bytes : vram - 1);
        pc::shutdown();
    };
    EXPECT_STOPPED_BY_GUARD(overrun(false));
    EXPECT_STOPPED_BY_GUARD(overrun(true));
}

TEST_F(MemoryGuards, TheLastByteOfEachMemoryIsStillThere) {
    pc::install(pc::TestConfig{});
    write_byte_at(pc::low_memory() + pc::low_memory_bytes - 1);
    write_byte_at(pc::low_memory());
    EXPECT_EQ(pc::low_memory()[pc::low_memory_bytes - 1], 0x5A);
    testing_support::set_bios_mode(0x13);
    const pc::ScreenView view = pc::screen();
    ASSERT_NE(view.video_memory, nullptr);
    auto* vram = const_cast<uint8_t*>(view.video_memory);
    write_byte_at(vram + view.video_memory_bytes - 1);
    EXPECT_EQ(vram[view.video_memory_bytes - 1], 0x5A);
    pc::shutdown();
}

TEST_F(MemoryGuards, AWriteAboveTheGraphicsWindowIsReportedWhileAGraphicsModeIsSet) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only a sanitizer build sees it";
#else
    auto past_window = [](bool graphics) {
        pc::install(pc::TestConfig{});
        if (graphics) testing_support::set_bios_mode(0x13);
        write_byte_at(pc::low_memory() + 0xA0000 + 0x10000); // the byte after the window
        testing_support::set_bios_mode(0x03);
        write_byte_at(pc::low_memory() + 0xB8000); // the text mode's own again
        pc::shutdown();
        std::fputs("not reported\n", stderr);
        std::exit(0);
    };
    EXPECT_DEATH(past_window(true), "use-after-poison");
    EXPECT_EXIT(past_window(false), ::testing::ExitedWithCode(0), "not reported");
#endif
}

// ---- what is kept behind the terminal picture --------------------------------

// What a KeptOutput writes out, read back through a pipe.
std::string written_out(pc::KeptOutput& kept) {
    int fds[2];
    if (pipe(fds) != 0) return "<no pipe>";
    std::string text;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    });
    kept.write_out(fds[1]);
    close(fds[1]);
    reader.join();
    close(fds[0]);
    return text;
}

TEST(KeptOutput, CountsRepeatsAndDropsTheOldestPastItsLines) {
    struct Case {
        const char* what;
        std::vector<std::string> printed;
        size_t most;
        std::string expected;
    } cases[] = {
        {"as printed", {"one\n", "two\nthr", "ee\n", "tail"}, 10, "one\ntwo\nthree\ntail"},
        {"a repeat counted", {"a\n", "b\n", "b\n", "b\n", "a\n"}, 10, "a\nb\n... printed 3 times\na\n"},
        {"pieces of one line", {"b", "\nb\n"}, 10, "b\n... printed 2 times\n"},
        {"oldest dropped", {"1\n", "2\n", "3\n", "4\n"}, 2, "... 2 earlier lines dropped\n3\n4\n"},
        {"dropped repeats counted", {"1\n", "1\n", "2\n", "3\n"}, 2, "... 2 earlier lines dropped\n2\n3\n"},
        {"one dropped", {"1\n", "2\n", "3\n"}, 2, "... 1 earlier line dropped\n2\n3\n"},
    };
    for (const Case& c : cases) {
        pc::KeptOutput kept(c.most);
        for (const auto& p : c.printed) kept.append(p);
        EXPECT_EQ(written_out(kept), c.expected) << c.what;
        EXPECT_EQ(written_out(kept), "") << c.what << ": written once";
    }
}

TEST(KeptOutput, AFloodKeepsAFewLinesAndCountsWithGroupedDigits) {
    pc::KeptOutput kept;
    for (int i = 0; i < 757082; ++i) kept.append("Offset 0, unknown hunk af12, size 16910\n");
    EXPECT_EQ(kept.lines_kept(), 1u);
    EXPECT_EQ(written_out(kept), "Offset 0, unknown hunk af12, size 16910\n... printed 757,082 times\n");
    // kept again after it was written out
    for (int i = 0; i < 2500; ++i) kept.append("line " + std::to_string(i) + "\n");
    EXPECT_EQ(kept.lines_kept(), pc::KeptOutput::default_most_lines);
    const std::string text = written_out(kept);
    EXPECT_EQ(text.substr(0, text.find('\n')), "... 1,500 earlier lines dropped");
    EXPECT_NE(text.find("\nline 1500\n"), std::string::npos);
    EXPECT_EQ(text.find("\nline 1499\n"), std::string::npos);
}

TEST(KeptOutput, ALineWithoutEndIsCutIntoBoundedPieces) {
    pc::KeptOutput kept(3);
    const std::string endless(pc::KeptOutput::longest_line * 5, 'x');
    kept.append(endless);
    EXPECT_LE(kept.lines_kept(), 3u);
    EXPECT_LE(written_out(kept).size(), 4 * (pc::KeptOutput::longest_line + 1) + 64);
}

// A file whose frames each hold a chunk of a type that no decoder knows,
// played at no delay: the player prints its message for every frame.
Bytes flood_animation() {
    FlicWriter w(0xAF12, 320, 200, 0);
    for (int i = 0; i < 4; ++i) w.frame({{0x77, Bytes(10, 0)}});
    return w.finish();
}

long rss_kb(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST(KeptOutputFlood, PlayedIntoTheTerminalPictureStaysBounded) {
    if (!testing_support::TmuxServer::installed()) GTEST_SKIP() << "tmux is not installed";
    const std::string dir = testing_support::temp_dir();
    testing_support::write_file(dir + "/flood.flc", flood_animation());
    testing_support::TmuxServer server{"flood", "env -u DISPLAY -u WAYLAND_DISPLAY -u TMUX COLORTERM=truecolor "};
    server.socket = "flood-" + std::to_string(getpid());
    std::ofstream script(dir + "/run.sh");
    script << "cd " << shell_quoted(dir) << "\n"
           << "ASAN_OPTIONS=detect_leaks=0 CINERUN_SCREEN=terminal sh -c 'echo $$ > pid; exec \"$0\" flood.flc -d' "
           << shell_quoted(cinerun) << "\n"
           << "echo $? > status.tmp && mv status.tmp status\n"
           << "sleep 60\n";
    script.close();
    server.start(100, 40, dir + "/run.sh");
    const std::string pid = testing_support::wait_for_first_line(dir + "/pid", std::chrono::milliseconds(25));
    ASSERT_FALSE(pid.empty());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long early = rss_kb(pid);
    std::this_thread::sleep_for(std::chrono::seconds(7));
    const long late = rss_kb(pid);
    server.run("send-keys -t flood Escape");
    ASSERT_EQ(testing_support::wait_for_first_line(dir + "/status", std::chrono::milliseconds(25)), "0");
    ASSERT_GT(early, 0);
    // flat while it plays; the plain build also small in all
    EXPECT_LT(late - early, 4 * 1024) << "RSS grew from " << early << " kB to " << late << " kB";
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(late, 30 * 1024);
#endif
    // what it kept, printed on the terminal once the picture was gone
    const std::string printed = server.run("capture-pane -p -J -S - -t flood");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(printed, m, std::regex("Unknown FRAME hunk 77, size 16\n\\.\\.\\. printed ([0-9,]+) times\n")))
        << printed.substr(0, 2000);
    std::string count = m[1];
    count.erase(std::remove(count.begin(), count.end(), ','), count.end());
    EXPECT_GT(std::stol(count), 1000) << m[1];
    EXPECT_LT(std::count(printed.begin(), printed.end(), '\n'), 100) << "kept lines bounded";
}

} // namespace
