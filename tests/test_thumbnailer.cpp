// The thumbnailer entry as a file manager runs it: its Exec line with %i, %o
// and %s filled in, through the shell, on the real and the damaged
// animations of the corpus and on small files of our own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "support/test_support.h"
#include "tools/flic_writer.h"
#include "tools/one_pass.h"
#include "tools/png_io.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string try_exec, exec, mime;
};

Entry read_entry() {
    Entry e;
    std::ifstream in(std::string(SOURCE_DIR) + "/packaging/cinerun.thumbnailer");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("TryExec=", 0) == 0) e.try_exec = line.substr(8);
        else if (line.rfind("Exec=", 0) == 0) e.exec = line.substr(5);
        else if (line.rfind("MimeType=", 0) == 0) e.mime = line.substr(9);
    }
    return e;
}

// The Exec line with its fields filled in as a file manager fills them, run
// with the built tools first on the PATH.  The exit code.
int run_entry(const std::string& in, const std::string& out, int size) {
    std::string command;
    const std::string exec = read_entry().exec;
    for (size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] != '%' || i + 1 == exec.size()) {
            command += exec[i];
            continue;
        }
        const char field = exec[++i];
        if (field == 'i') command += testing_support::shell_quoted(in);
        else if (field == 'o') command += testing_support::shell_quoted(out);
        else if (field == 's') command += std::to_string(size);
        else if (field == '%') command += '%';
    }
    const std::string path = "PATH=" + testing_support::shell_quoted(std::string(BUILD_DIR) + "/tools") + ":\"$PATH\" ";
    return testing_support::exit_code(testing_support::run_shell(path + command + " >/dev/null 2>&1 </dev/null").status);
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // empty: the file shows none
};

bool nearly_one_colour(const Picture& p);
size_t off_the_colour(const Picture& p);

// The pictures the player shows of `path` (the first `most` of its first
// pass, or up to the first that is not nearly one colour with
// `to_the_first_of_many`), in this process, coloured as the screen shows
// them.
std::vector<Picture> pass_pictures(const std::string& path, int most, bool to_the_first_of_many = false) {
    pc::TestConfig config;
    config.driven_clock = true;
    config.capture_stdout = true;
    pc::install(config);
    std::vector<Picture> pictures;
    if (one_pass::load(path.c_str(), true) == 0) {
        one_pass::play([&] {
            const pc::ScreenView view = pc::screen();
            Picture p;
            p.width = player.flc_header.width;
            p.height = player.flc_header.height;
            p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
            uint8_t* to = p.rgb.data();
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    const auto& colour = view.dac[one_pass::screen_pixel(view, x, y)];
                    for (int c = 0; c < 3; ++c) *to++ = pc::dac_to_8bit(colour[c] & 63);
                }
            const bool many = to_the_first_of_many && !nearly_one_colour(p);
            pictures.push_back(std::move(p));
            return !many && int(pictures.size()) < most;
        });
        one_pass::finish();
    }
    pc::shutdown();
    return pictures;
}

// The rule the manual gives: nearly one colour when 99 % of the pixels lie
// within 24 of the most common colour in each of red, green and blue.
// The pixels that do not, counted.
size_t off_the_colour(const Picture& p) {
    std::map<std::array<uint8_t, 3>, size_t> counts;
    const size_t pixels = p.rgb.size() / 3;
    for (size_t i = 0; i < pixels; ++i) ++counts[{p.rgb[3 * i], p.rgb[3 * i + 1], p.rgb[3 * i + 2]}];
    std::array<uint8_t, 3> most{};
    size_t most_count = 0;
    for (const auto& [colour, n] : counts)
        if (n > most_count) most = colour, most_count = n;
    size_t off = 0;
    for (size_t i = 0; i < pixels; ++i) {
        bool close = true;
        for (int c = 0; c < 3; ++c) close = close && std::abs(int(p.rgb[3 * i + size_t(c)]) - int(most[size_t(c)])) <= 24;
        off += !close;
    }
    return off;
}

bool nearly_one_colour(const Picture& p) { return off_the_colour(p) * 100 <= p.rgb.size() / 3; }

// The picture a thumbnail shows: the first of the first 300 that is not
// nearly one colour, or, where all are, the one with the most pixels off
// its colour (the first of those).  Its number from 1; 0 for none.
int thumbnail_number(const std::vector<Picture>& pictures) {
    for (size_t i = 0; i < pictures.size(); ++i)
        if (!nearly_one_colour(pictures[i])) return int(i) + 1;
    size_t best = 0;
    for (size_t i = 1; i < pictures.size(); ++i)
        if (off_the_colour(pictures[i]) > off_the_colour(pictures[best])) best = i;
    return pictures.empty() ? 0 : int(best) + 1;
}

// Every pixel of a smaller picture lies within the colours of the pixels
// it stands for (the area it covers, widened by a pixel for the rounding).
void expect_made_from(const Picture& big, const Picture& small) {
    int outside = 0;
    for (int y = 0; y < small.height && outside < 5; ++y)
        for (int x = 0; x < small.width && outside < 5; ++x) {
            const int x0 = std::max(0, x * big.width / small.width - 1);
            const int x1 = std::min(big.width, (x + 1) * big.width / small.width + 2);
            const int y0 = std::max(0, y * big.height / small.height - 1);
            const int y1 = std::min(big.height, (y + 1) * big.height / small.height + 2);
            for (int c = 0; c < 3; ++c) {
                int lo = 255, hi = 0;
                for (int sy = y0; sy < y1; ++sy)
                    for (int sx = x0; sx < x1; ++sx) {
                        const int v = big.rgb[(size_t(sy) * size_t(big.width) + size_t(sx)) * 3 + size_t(c)];
                        lo = std::min(lo, v), hi = std::max(hi, v);
                    }
                const int v = small.rgb[(size_t(y) * size_t(small.width) + size_t(x)) * 3 + size_t(c)];
                if (v < lo || v > hi)
                    ADD_FAILURE() << "pixel " << x << ", " << y << " colour " << c << ": " << v << " outside " << lo
                                  << " to " << hi,
                        ++outside;
            }
        }
}

// A file as the thumbnailer meets it: the PNG is the first picture that is
// not nearly one colour, fitted into the size asked for, or, for a file that
// shows no picture, a failure and nothing written.  The picture's number.
int check_file(const std::string& path) {
    SCOPED_TRACE(path);
    const std::vector<Picture> pictures = pass_pictures(path, 300, true);
    const int number = thumbnail_number(pictures);
    const Picture first = number ? pictures[size_t(number - 1)] : Picture{};
    const std::string dir = testing_support::temp_dir();
    const std::string out = dir + "/thumbnail.png";
    if (first.rgb.empty()) {
        EXPECT_NE(run_entry(path, out, 256), 0);
        EXPECT_TRUE(fs::is_empty(dir)) << "a damaged file leaves a file behind";
        return 0;
    }
    const int longer = std::max(first.width, first.height);
    // large enough: the picture itself, pixel for pixel
    EXPECT_EQ(run_entry(path, out, std::max(longer, 256)), 0);
    Picture png;
    if (!read_png_rgb(out, &png.width, &png.height, &png.rgb)) return ADD_FAILURE() << "no thumbnail", number;
    EXPECT_EQ(png.width, first.width);
    EXPECT_EQ(png.height, first.height);
    EXPECT_TRUE(png.rgb == first.rgb) << "not picture " << number;
    // smaller: no larger than asked on the longer side, the proportions kept
    const int size = std::max(1, longer / 3);
    EXPECT_EQ(run_entry(path, out, size), 0);
    if (!read_png_rgb(out, &png.width, &png.height, &png.rgb)) return ADD_FAILURE() << "no small thumbnail", number;
    EXPECT_EQ(std::max(png.width, png.height), size);
    const double aspect = double(first.width) / first.height, ours = double(png.width) / png.height;
    EXPECT_NEAR(ours / aspect, 1.0, 2.0 / std::min(png.width, png.height));
    expect_made_from(first, png);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "a temporary file is left";
    return number;
}

TEST(Thumbnailer, TheEntryRunsOurToolForFlicFilesWhichDebianKnows) {
    const Entry e = read_entry();
    EXPECT_EQ(e.mime, "video/x-flic;");
    EXPECT_EQ(e.try_exec, "flcframes");
    EXPECT_EQ(e.exec.rfind("flcframes ", 0), 0u) << e.exec;
    for (const char* field : {"%i", "%o", "%s"}) EXPECT_NE(e.exec.find(field), std::string::npos) << field;
    // the type and both globs come with shared-mime-info
    const std::string mime = testing_support::read_text("/usr/share/mime/packages/freedesktop.org.xml");
    if (mime.empty()) GTEST_SKIP() << "shared-mime-info is not installed";
    const size_t at = mime.find("<mime-type type=\"video/x-flic\">");
    ASSERT_NE(at, std::string::npos);
    const std::string type = mime.substr(at, mime.find("</mime-type>", at) - at);
    EXPECT_NE(type.find("<glob pattern=\"*.fli\"/>"), std::string::npos) << type;
    EXPECT_NE(type.find("<glob pattern=\"*.flc\"/>"), std::string::npos) << type;
}

TEST(Thumbnailer, FilesOfOurOwnAndDamagedOnes) {
    const std::string dir = testing_support::temp_dir();
    // wider than high, higher than wide, and one pixel high
    for (auto [w, h] : {std::pair{97, 41}, {30, 70}, {64, 1}}) {
        FlicAnimation anim(FLC_ID, w, h, 70);
        for (int f = 0; f < 2; ++f) {
            std::vector<uint8_t> px(size_t(w) * size_t(h)), pal(768);
            for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 7 + i / size_t(w) * 3 + size_t(f)) % 256);
            for (int i = 0; i < 768; ++i) pal[i] = uint8_t((i * 5 + f) % 64);
            anim.add_picture(px, pal);
        }
        check_file(testing_support::write_file(dir + "/own-" + std::to_string(w) + "x" + std::to_string(h) + ".flc",
                                               anim.finish()));
    }
    // no animation, a header cut short, and a picture too large to show
    check_file(testing_support::write_file(dir + "/text.flc", std::vector<uint8_t>(300, 'x')));
    check_file(testing_support::write_file(dir + "/cut.flc", std::vector<uint8_t>{0x12, 0xAF, 0, 0}));
    FlicWriter large(FLC_ID, 2000, 10, 70);
    large.frame({{BLACK, {}}});
    check_file(testing_support::write_file(dir + "/large.flc", large.finish()));
    EXPECT_NE(run_entry(dir + "/missing.flc", dir + "/none.png", 128), 0);
    EXPECT_FALSE(fs::exists(dir + "/none.png"));
}

TEST(Thumbnailer, EveryFileOfTheCorpus) {
    std::vector<std::string> files = testing_support::corpus_files("flic");
    if (files.empty()) GTEST_SKIP() << "the shared corpus is not there";
    const std::vector<std::string> damaged = testing_support::corpus_files("fuzzed");
    files.insert(files.end(), damaged.begin(), damaged.end());
    int passed_over = 0;
    for (const std::string& f : files) passed_over += check_file(f) > 1;
    // the files that fade in from black
    EXPECT_GE(passed_over, 6);
}

// A fade from black is passed over; --picture=N takes the one asked for,
// and a number past the pass is refused with how many there are.
TEST(Thumbnailer, AFadeFromBlackIsPassedOverAndAPictureCanBeChosen) {
    const std::string dir = testing_support::temp_dir();
    const int w = 40, h = 20;
    FlicAnimation anim(FLC_ID, w, h, 70);
    std::vector<uint8_t> px(size_t(w) * size_t(h));
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i % 16);
    for (int step : {0, 1, 16}) {
        std::vector<uint8_t> pal(768);
        for (int i = 0; i < 768; ++i) pal[size_t(i)] = uint8_t((i / 3) * step % 256);
        anim.add_picture(px, pal);
    }
    const std::string file = testing_support::write_file(dir + "/fade.flc", anim.finish());
    const std::vector<Picture> pictures = pass_pictures(file, 10);
    ASSERT_EQ(pictures.size(), 4u);
    EXPECT_EQ(check_file(file), 3) << "the first two are nearly black";
    const std::string tool = std::string(BUILD_DIR) + "/tools/flcframes";
    const std::string out = dir + "/two.png";
    Picture png;
    ASSERT_EQ(testing_support::exit_code(testing_support::run_shell(testing_support::shell_quoted(tool) +
                                                                    " --thumbnail=64 --picture=2 " + file + " " + out)
                                             .status),
              0);
    ASSERT_TRUE(read_png_rgb(out, &png.width, &png.height, &png.rgb));
    EXPECT_TRUE(png.rgb == pictures[1].rgb);
    const auto past = testing_support::run_shell(testing_support::shell_quoted(tool) + " --thumbnail=64 --picture=9 " +
                                                 file + " " + dir + "/nine.png 2>&1 >/dev/null");
    EXPECT_EQ(testing_support::exit_code(past.status), 10);
    EXPECT_EQ(past.out, "flcframes: " + file + " has 4 pictures in its first pass; --picture=9 is not one of them\n");
    EXPECT_FALSE(fs::exists(dir + "/nine.png"));
}

// A title of a few pixels on black, between black pictures: every picture is
// nearly one colour, and the thumbnail is the one that shows most.
TEST(Thumbnailer, WhereEveryPictureIsNearlyOneColourTheOneThatShowsMostIsTaken) {
    const int w = 100, h = 50;
    FlicAnimation anim(FLC_ID, w, h, 70);
    std::vector<uint8_t> pal(768, 0);
    pal[3] = pal[4] = pal[5] = 63; // colour 1 white
    for (int lit : {0, 20, 40, 0}) {
        std::vector<uint8_t> px(size_t(w) * size_t(h), 0);
        std::fill_n(px.begin() + 1000, lit, uint8_t(1)); // under 1 % of the 5000 pixels
        anim.add_picture(px, pal);
    }
    const std::string file = testing_support::write_file(testing_support::temp_dir() + "/title.flc", anim.finish());
    EXPECT_EQ(check_file(file), 3);
}

} // namespace
