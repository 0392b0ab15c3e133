// The graphics screen drawn in the terminal: where the picture goes, the
// image forms decoded back into pixels, and the built Cinerun in a real
// terminal (a pane of a private tmux server, no desktop) read back from the
// pane, its ways out included.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "host/terminal_picture.h"
#include "support/test_support.h"
#include "tools/flic_writer.h"

namespace {

// kitty's commands are wrapped for tmux when TMUX is set: these tests read
// them as a terminal outside tmux does, whether or not they run in one
const bool outside_tmux = unsetenv("TMUX") == 0;

using host::PictureForm;
using host::PictureKind;
using host::PicturePlace;
using host::TerminalSize;

// ---- the place in the terminal -----------------------------------------------------

TEST(PicturePlace, FitsCentredWithTheWindowsAspect) {
    struct Case {
        TerminalSize terminal;
        int width, height;
        bool reserve;
        PicturePlace expected; // left, top, columns, rows, cell size
    } cases[] = {
        // 320 x 200 as 4:3; a cell taken as 1:2 when the terminal gives no pixels
        {{100, 40, 0, 0}, 320, 200, false, {0, 1, 100, 38, 10, 20, true}},
        // centred to the nearest column: 1066.7 pixels in 2000 leave 46.7 cells on the left
        {{200, 40, 0, 0}, 320, 200, false, {47, 0, 107, 40, 10, 20, true}},
        // the VESA modes square; measured cells of 8 x 16
        {{100, 40, 800, 640}, 640, 480, false, {0, 1, 100, 38, 8, 16, true}},
        {{100, 30, 800, 480}, 640, 480, false, {10, 0, 80, 30, 8, 16, true}},
        // an image kept off the bottom row: 619 x 464 pixels, in 78 cells
        {{100, 30, 800, 480}, 640, 480, true, {11, 0, 78, 29, 8, 16, true}},
        {{160, 50, 0, 0}, 1024, 768, false, {13, 0, 133, 50, 10, 20, true}},
        // the smallest terminal that still gets a picture, and smaller ones
        {{20, 10, 0, 0}, 320, 200, false, {0, 1, 20, 8, 10, 20, true}},
        {{19, 10, 0, 0}, 320, 200, false, {0, 0, 0, 0, 10, 20, false}},
        {{80, 9, 0, 0}, 320, 200, false, {0, 0, 0, 0, 10, 20, false}},
    };
    for (const Case& c : cases) {
        TerminalSize t = c.terminal;
        if (t.cell_width) t.cell_width /= t.columns, t.cell_height /= t.rows; // given as the pane's pixels
        PicturePlace p = host::place_picture(t, c.width, c.height, c.reserve);
        SCOPED_TRACE(std::to_string(c.terminal.columns) + "x" + std::to_string(c.terminal.rows) + " for " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(p.fits, c.expected.fits);
        if (!p.fits) continue;
        EXPECT_EQ(p.left, c.expected.left);
        EXPECT_EQ(p.top, c.expected.top);
        EXPECT_EQ(p.columns, c.expected.columns);
        EXPECT_EQ(p.rows, c.expected.rows);
        EXPECT_EQ(p.cell_width, c.expected.cell_width);
        EXPECT_EQ(p.cell_height, c.expected.cell_height);
    }
}

// ---- the image forms decoded -----------------------------------------------------------

// Four bands of colour, each with squares of 3 x 3 pixels of a red that a
// second colour reduction would turn into its neighbour, the darker red.
struct Fixture {
    int width = 320, height = 200;
    std::vector<uint8_t> pixels;
    uint8_t dac[256][3] = {};
    Fixture(int w = 320, int h = 200) : width(w), height(h), pixels(size_t(w) * h) {
        const uint8_t colours6[6][3] = {{0, 45, 10}, {5, 15, 60}, {62, 62, 62}, {20, 20, 20}, {50, 0, 0}, {29, 0, 11}};
        for (int i = 0; i < 6; ++i) std::memcpy(dac[10 + i], colours6[i], 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool square = (x % 40) < 3 && (y % 25) < 3;
                pixels[size_t(y) * w + x] = uint8_t(square ? 14 : (x % 80 == 79 ? 15 : 10 + y * 4 / h));
            }
    }
    host::IndexedPicture view() const { return {pixels.data(), dac, width, height}; }
    void rgb_at(int x, int y, uint8_t out[3]) const {
        for (int k = 0; k < 3; ++k) out[k] = pc::dac_to_8bit(dac[pixels[size_t(y) * width + x]][k]);
    }
};

std::string run(const std::string& command) { return testing_support::run_shell(command).out; }

// dir/p.six through sixel2png and convert: its pixels, 3 bytes each.
std::vector<uint8_t> decoded_sixels(const std::string& dir, int& w, int& h) {
    run("sixel2png -i " + dir + "/p.six -o " + dir + "/p.png 2>&1; convert " + dir + "/p.png ppm:- > " + dir +
        "/p.ppm");
    auto ppm = testing_support::read_file(dir + "/p.ppm");
    std::string head(ppm.begin(), ppm.begin() + std::min<size_t>(ppm.size(), 64));
    int max = 0, used = 0;
    if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255) return {};
    return std::vector<uint8_t>(ppm.begin() + used + 1, ppm.end());
}

bool have_sixel_tools() {
    return std::system("command -v sixel2png >/dev/null 2>&1 && command -v convert >/dev/null 2>&1") == 0;
}

// The sixel image in `out` decoded: it is place's size, and every pixel is
// the colour (to the percent sixels keep) of the picture's pixel that the
// scaling takes.
void expect_sixels_show(const std::string& out, const PicturePlace& place, const Fixture& f) {
    const std::string dir = testing_support::temp_dir();
    std::ofstream(dir + "/p.six", std::ios::binary) << out.substr(out.find("\x1bP"));
    int w = 0, h = 0;
    auto rgb = decoded_sixels(dir, w, h);
    ASSERT_EQ(w, place.pixel_width);
    ASSERT_EQ(h, place.pixel_height);
    ASSERT_EQ(rgb.size(), size_t(w) * h * 3);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t want[3];
            f.rgb_at(x * f.width / w, y * f.height / h, want);
            const uint8_t* got = &rgb[(size_t(y) * w + x) * 3];
            for (int k = 0; k < 3; ++k)
                if (std::abs(int(got[k]) - int(want[k])) > 2 && wrong++ < 5)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << int(got[0]) << "," << int(got[1]) << ","
                                  << int(got[2]) << " for " << int(want[0]) << "," << int(want[1]) << ","
                                  << int(want[2]);
        }
    EXPECT_EQ(wrong, 0);
}

// The sixels at the terminal's measured pixels: every pixel is its own
// DAC colour (to the percent the format keeps), the small red squares too.
TEST(PictureForms, SixelsKeepEveryColourOfTheDac) {
    if (!have_sixel_tools()) GTEST_SKIP() << "sixel2png (libsixel-bin) or convert is not installed";
    host::PictureWriter writer({PictureKind::sixels});
    ASSERT_TRUE(writer.usable()) << writer.why_not();
    const Fixture f;
    // cells of 9 x 19 pixels: 4:3 in 378 x 283, no whole number of cells
    const PicturePlace place = host::place_picture({44, 16, 9, 19}, f.width, f.height, true);
    ASSERT_TRUE(place.fits);
    EXPECT_EQ(place.pixel_height, 15 * 19) << "the height the rows allow";
    EXPECT_EQ(place.pixel_width, 380);
    std::string out;
    writer.draw(f.view(), place, out);
    char move[32];
    std::snprintf(move, sizeof move, "\x1b[%d;%dH\x1bP", place.top + 1, place.left + 1);
    ASSERT_EQ(out.rfind(move, 0), 0u) << "the image starts at the picture's top-left cell";
    expect_sixels_show(out, place, f);
}

// The keys and payload of every kitty graphics command in a stream.
struct KittyCommand {
    std::map<std::string, std::string> keys;
    std::vector<uint8_t> payload;
    int number(const std::string& key) const {
        auto at = keys.find(key);
        return at == keys.end() ? -1 : std::atoi(at->second.c_str());
    }
};

std::vector<KittyCommand> kitty_commands(const std::string& out) {
    std::vector<KittyCommand> commands;
    std::string b64;
    for (size_t at = out.find("\x1b_G"); at != std::string::npos; at = out.find("\x1b_G", at + 1)) {
        const size_t end = out.find("\x1b\\", at);
        const std::string command = out.substr(at + 3, end - at - 3);
        const size_t semi = command.find(';');
        std::map<std::string, std::string> keys;
        std::stringstream ss(command.substr(0, semi));
        for (std::string item; std::getline(ss, item, ',');)
            keys[item.substr(0, item.find('='))] = item.substr(item.find('=') + 1);
        // a command without m= is whole in itself
        const auto more = commands.empty() ? keys.end() : commands.back().keys.find("m");
        if (commands.empty() || more == commands.back().keys.end() || more->second == "0") commands.push_back({keys, {}});
        else commands.back().keys["m"] = keys["m"]; // a further chunk of the same
        gsize n = 0;
        guchar* data = g_base64_decode(command.substr(semi + 1).c_str(), &n);
        commands.back().payload.insert(commands.back().payload.end(), data, data + n);
        g_free(data);
    }
    return commands;
}

// The pixels of a command as RGB, and their size: the payload itself (f=24),
// or a PNG of a palette (f=100, as ours are: unfiltered rows), decoded.
struct CommandPixels {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
CommandPixels pixels_of(const KittyCommand& c) {
    if (c.number("f") != 100) return {c.number("s"), c.number("v"), c.payload};
    const std::vector<uint8_t>& p = c.payload;
    auto u32 = [&](size_t at) { return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3]; };
    CommandPixels out;
    std::vector<uint8_t> palette, packed;
    for (size_t at = 8; at + 12 <= p.size();) {
        const uint32_t length = u32(at);
        const std::string type(p.begin() + long(at) + 4, p.begin() + long(at) + 8);
        const uint8_t* data = p.data() + at + 8;
        if (type == "IHDR") out.width = int(u32(at + 8)), out.height = int(u32(at + 12));
        if (type == "PLTE") palette.assign(data, data + length);
        if (type == "IDAT") packed.insert(packed.end(), data, data + length);
        EXPECT_EQ(u32(at + 8 + length), uint32_t(crc32(0, p.data() + at + 4, length + 4))) << type;
        at += 12 + length;
    }
    std::vector<uint8_t> rows(size_t(out.width + 1) * size_t(out.height));
    uLongf size = uLongf(rows.size());
    if (uncompress(rows.data(), &size, packed.data(), uLong(packed.size())) != Z_OK || size != rows.size()) return {};
    for (int y = 0; y < out.height; ++y) {
        EXPECT_EQ(rows[size_t(y) * size_t(out.width + 1)], 0) << "unfiltered";
        for (int x = 0; x < out.width; ++x) {
            const size_t i = rows[size_t(y) * size_t(out.width + 1) + 1 + size_t(x)] * 3u;
            if (i + 3 > palette.size()) return {};
            out.rgb.insert(out.rgb.end(), palette.begin() + long(i), palette.begin() + long(i) + 3);
        }
    }
    return out;
}

// In the stream: one image shown, replaced whole under the other of two
// ids (the one before deleted after it, so the area is never empty) or
// edited where it changed, in strips of whole rows that each fit in one
// command; the pixels as PNGs of the DAC's colours.
TEST(PictureForms, KittyInTheStreamReplacesUnderTheOtherIdAndEditsInWholeStrips) {
    host::PictureWriter writer({PictureKind::kitty});
    const PicturePlace place{2, 1, 40, 15, 10, 20, true};
    Fixture f(640, 480);
    std::string out;
    writer.draw(f.view(), place, out);
    ASSERT_EQ(out.rfind("\x1b[2;3H\x1b_G", 0), 0u);
    // a rectangle of 7 x 5 changes, then the DAC, then a hundred rows of noise
    for (int y = 100; y < 105; ++y)
        for (int x = 200; x < 207; ++x) f.pixels[size_t(y) * 640 + x] = 12;
    writer.draw(f.view(), place, out);
    f.dac[12][0] = 1;
    writer.draw(f.view(), place, out);
    uint32_t seed = 7;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 640; ++x) f.pixels[size_t(y) * 640 + x] = uint8_t((seed = seed * 1664525 + 1013904223) >> 24);
    writer.draw(f.view(), place, out);
    for (size_t at = out.find("\x1b_G"); at != std::string::npos; at = out.find("\x1b_G", at + 1)) {
        const size_t semi = out.find(';', at), end = out.find("\x1b\\", at);
        ASSERT_LE(end - semi - 1, 4096u) << "a payload of at most 4096 bytes a command";
    }
    const auto commands = kitty_commands(out);
    ASSERT_GE(commands.size(), 6u) << out.size();
    for (const auto& c : commands) EXPECT_EQ(c.keys.at("q"), "2") << "the terminal answers nothing into the keys";
    const Fixture first(640, 480);
    for (int k : {0, 2}) {
        const auto& c = commands[size_t(k)];
        EXPECT_EQ(c.keys.at("a"), "T");
        EXPECT_EQ(c.number("i"), k == 0 ? 1 : 2) << "the other id";
        EXPECT_EQ(c.number("f"), 100);
        EXPECT_EQ(c.number("p"), 1) << "one placement";
        EXPECT_EQ(c.number("c"), 40);
        EXPECT_EQ(c.number("r"), 15);
        const CommandPixels shown = pixels_of(c);
        ASSERT_EQ(shown.width, 640);
        ASSERT_EQ(shown.height, 480);
        const std::vector<uint8_t>& pixels = shown.rgb;
        ASSERT_EQ(pixels.size(), 640u * 480 * 3);
        EXPECT_LT(c.payload.size(), pixels.size() / 4) << "compressed";
        if (k == 0)
            for (int y : {0, 13, 240, 479})
                for (int x : {0, 79, 80, 321, 639}) {
                    uint8_t want[3];
                    first.rgb_at(x, y, want);
                    EXPECT_EQ(0, std::memcmp(&pixels[(size_t(y) * 640 + x) * 3], want, 3)) << x << "," << y;
                }
    }
    const auto& edit = commands[1];
    EXPECT_EQ(edit.keys.at("a"), "f");
    EXPECT_EQ(edit.number("i"), 1);
    EXPECT_EQ(edit.number("r"), 1) << "the image's own frame edited";
    EXPECT_EQ(edit.number("x"), 200);
    EXPECT_EQ(edit.number("y"), 100);
    const CommandPixels edit_pixels = pixels_of(edit);
    ASSERT_EQ(edit_pixels.width, 7);
    ASSERT_EQ(edit_pixels.height, 5);
    const std::vector<uint8_t>& edited = edit_pixels.rgb;
    ASSERT_EQ(edited.size(), 7u * 5 * 3);
    const uint8_t changed[3] = {pc::dac_to_8bit(62), pc::dac_to_8bit(62), pc::dac_to_8bit(62)};
    for (size_t i = 0; i < edited.size(); i += 3) ASSERT_EQ(0, std::memcmp(&edited[i], changed, 3)) << i;
    const auto& deleted = commands[3];
    EXPECT_EQ(deleted.keys.at("a"), "d");
    EXPECT_EQ(deleted.keys.at("d"), "I");
    EXPECT_EQ(deleted.number("i"), 1) << "the picture before, after the new one";
    // the noise: strips of whole rows, in order, each its own command
    int next_row = 0;
    for (size_t k = 4; k < commands.size(); ++k) {
        const auto& strip = commands[k];
        EXPECT_EQ(strip.keys.at("a"), "f");
        EXPECT_EQ(strip.number("i"), 2);
        EXPECT_FALSE(strip.keys.count("m")) << "whole in one command";
        EXPECT_EQ(strip.number("x"), 0);
        ASSERT_EQ(strip.number("y"), next_row);
        const CommandPixels strip_pixels = pixels_of(strip);
        ASSERT_EQ(strip_pixels.width, 640);
        const int height = strip_pixels.height;
        const std::vector<uint8_t>& rows = strip_pixels.rgb;
        ASSERT_EQ(rows.size(), size_t(height) * 640 * 3);
        for (int y = 0; y < height; ++y)
            for (int x : {0, 333, 639}) {
                uint8_t want[3];
                f.rgb_at(x, next_row + y, want);
                EXPECT_EQ(0, std::memcmp(&rows[(size_t(y) * 640 + x) * 3], want, 3)) << x << "," << next_row + y;
            }
        next_row += height;
    }
    EXPECT_EQ(next_row, 100);
}

// A kitty image out of the pty: the one command's object, as the terminal
// finds it when the command comes.
struct HandedImage {
    KittyCommand command;
    std::string medium_key, name;
    std::vector<uint8_t> bytes; // empty when the object is not there
    unsigned mode = 0;
    std::string path() const { return (medium_key == "s" ? "/dev/shm" : "") + name; }
    bool exists() const { return access(path().c_str(), F_OK) == 0; }
    void take() const { unlink(path().c_str()); } // as the terminal does once read
};

std::vector<HandedImage> handed_images(const std::string& out) {
    std::vector<HandedImage> images;
    for (const KittyCommand& c : kitty_commands(out)) {
        HandedImage image;
        image.command = c;
        image.medium_key = c.keys.count("t") ? c.keys.at("t") : "";
        image.name.assign(c.payload.begin(), c.payload.end());
        struct stat st {};
        if (!image.name.empty() && stat(image.path().c_str(), &st) == 0) {
            image.mode = st.st_mode & 07777;
            image.bytes.resize(size_t(st.st_size));
            std::ifstream(image.path(), std::ios::binary).read(reinterpret_cast<char*>(image.bytes.data()), st.st_size);
        }
        images.push_back(std::move(image));
    }
    return images;
}

// Out of the pty the stream is the same images, each command naming an
// object of ours instead of carrying the pixels: there, whole, mode 0600,
// when the command is written; the ones the terminal passed over removed
// (and the picture sent whole again, since it lacks their edit); never more
// than a few waiting for a terminal far behind; none left when the writer
// goes.
TEST(PictureForms, KittyImagesOutOfThePtyAreObjectsOfOursUntilTaken) {
    for (const host::KittyMedium medium : {host::KittyMedium::shared_memory, host::KittyMedium::temp_file}) {
        SCOPED_TRACE(host::medium_name(medium));
        std::vector<HandedImage> all;
        {
            host::PictureWriter writer({PictureKind::kitty, host::SymbolColours::truecolor, medium});
            const PicturePlace place{2, 1, 40, 15, 10, 20, true};
            Fixture f(640, 480);
            std::string out;
            writer.draw(f.view(), place, out);
            EXPECT_LT(out.size(), 300u) << "a short command in the pty";
            auto first = handed_images(out);
            ASSERT_EQ(first.size(), 1u);
            const HandedImage& whole = first[0];
            EXPECT_EQ(whole.command.keys.at("a"), "T");
            EXPECT_EQ(whole.command.number("i"), 1);
            EXPECT_EQ(whole.medium_key, medium == host::KittyMedium::shared_memory ? "s" : "t");
            EXPECT_EQ(whole.command.number("S"), 640 * 480 * 3);
            EXPECT_EQ(whole.mode, 0600u);
            ASSERT_EQ(whole.bytes.size(), 640u * 480 * 3);
            for (int y : {0, 13, 240, 479})
                for (int x : {0, 79, 80, 321, 639}) {
                    uint8_t want[3];
                    f.rgb_at(x, y, want);
                    EXPECT_EQ(0, std::memcmp(&whole.bytes[(size_t(y) * 640 + x) * 3], want, 3)) << x << "," << y;
                }
            EXPECT_FALSE(writer.last_image_taken());
            whole.take();
            EXPECT_TRUE(writer.last_image_taken());
            all.push_back(whole);

            // an edit the terminal takes, then one it refuses
            for (int y = 100; y < 105; ++y)
                for (int x = 200; x < 207; ++x) f.pixels[size_t(y) * 640 + x] = 12;
            out.clear();
            writer.draw(f.view(), place, out);
            auto edit = handed_images(out);
            ASSERT_EQ(edit.size(), 1u);
            EXPECT_EQ(edit[0].command.keys.at("a"), "f");
            EXPECT_EQ(edit[0].command.number("S"), 7 * 5 * 3);
            EXPECT_EQ(edit[0].bytes.size(), 7u * 5 * 3);
            EXPECT_NE(edit[0].name, whole.name);
            edit[0].take();
            f.pixels[0] = 13;
            out.clear();
            writer.draw(f.view(), place, out);
            auto refused = handed_images(out);
            ASSERT_EQ(refused.size(), 1u);
            EXPECT_EQ(refused[0].command.keys.at("a"), "f");
            f.pixels[1] = 13;
            out.clear();
            writer.draw(f.view(), place, out);
            auto after = handed_images(out);
            ASSERT_EQ(after.size(), 1u);
            after[0].take(); // taken after the one before it was passed over
            f.pixels[2] = 13;
            out.clear();
            writer.draw(f.view(), place, out);
            auto healed = handed_images(out);
            ASSERT_EQ(healed.size(), 1u);
            EXPECT_FALSE(refused[0].exists()) << "the one passed over removed by us";
            EXPECT_EQ(healed[0].command.keys.at("a"), "T") << "the terminal lacks an edit: whole again";
            all.insert(all.end(), {edit[0], refused[0], after[0], healed[0]});

            // a terminal far behind takes none: only a few wait at any time
            for (int n = 0; n < 8; ++n) {
                f.dac[10][2] = uint8_t(n);
                out.clear();
                writer.draw(f.view(), place, out);
                auto images = handed_images(out);
                ASSERT_EQ(images.size(), 1u);
                all.push_back(images[0]);
                int waiting = 0;
                for (const HandedImage& image : all) waiting += image.exists();
                EXPECT_LE(waiting, 3) << "picture " << n;
                EXPECT_TRUE(all.back().exists());
            }
        }
        for (const HandedImage& image : all) EXPECT_FALSE(image.exists()) << image.name << ": left behind";
    }
}

// The changed cell rows of a picture of many colours, decoded: the band's
// pixels in their own colours, from the top of the first changed cell row,
// and the rows below it left alone.
TEST(PictureForms, SixelsOfChangedRowsDecodeToThoseRows) {
    if (!have_sixel_tools()) GTEST_SKIP() << "sixel2png (libsixel-bin) or convert is not installed";
    host::PictureWriter writer({PictureKind::sixels});
    Fixture f;
    for (int i = 0; i < 256; ++i) f.dac[i][0] = uint8_t(i / 4), f.dac[i][1] = uint8_t(i % 64), f.dac[i][2] = uint8_t(63 - i / 4);
    const PicturePlace place = host::place_picture({44, 16, 9, 19}, f.width, f.height, true);
    std::string out;
    writer.draw(f.view(), place, out);
    // rows 90 to 109 become every index in stripes of odd widths
    for (int y = 90; y < 110; ++y)
        for (int x = 0; x < f.width; ++x) f.pixels[size_t(y) * f.width + x] = uint8_t((x / (1 + y % 5)) * 37 + y);
    out.clear();
    writer.draw(f.view(), place, out);
    const int first_row = 90 * place.pixel_height / 200 / place.cell_height;
    const int last_row = (110 * place.pixel_height / 200 + place.cell_height) / place.cell_height;
    char move[32];
    std::snprintf(move, sizeof move, "\x1b[%d;%dH\x1bP", place.top + first_row + 1, place.left + 1);
    ASSERT_EQ(out.rfind(move, 0), 0u);
    EXPECT_EQ(out.find("\x1bP", out.find("\x1bP") + 1), std::string::npos) << "one image";
    const std::string dir = testing_support::temp_dir();
    std::ofstream(dir + "/p.six", std::ios::binary) << out.substr(out.find("\x1bP"));
    int w = 0, h = 0;
    auto rgb = decoded_sixels(dir, w, h);
    ASSERT_EQ(w, place.pixel_width);
    ASSERT_GE(h, (last_row - first_row - 1) * place.cell_height);
    ASSERT_LE(h, (last_row - first_row) * place.cell_height);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t want[3];
            f.rgb_at(x * f.width / w, (y + first_row * place.cell_height) * f.height / place.pixel_height, want);
            const uint8_t* got = &rgb[(size_t(y) * w + x) * 3];
            for (int k = 0; k < 3; ++k)
                if (std::abs(int(got[k]) - int(want[k])) > 2 && wrong++ < 5)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << int(got[k]) << " for " << int(want[k]);
        }
    EXPECT_EQ(wrong, 0);
}

// A picture of every index in short stretches of varied lengths, which
// leaves each colour of a band in many pieces with gaps between them, drawn
// smaller and larger than itself: decoded, every pixel is the colour of the
// picture's pixel the scaling takes.
TEST(PictureForms, SixelsOfManyScatteredColoursDecodeAtEveryScale) {
    if (!have_sixel_tools()) GTEST_SKIP() << "sixel2png (libsixel-bin) or convert is not installed";
    Fixture f;
    for (int i = 0; i < 256; ++i) f.dac[i][0] = uint8_t(i / 4), f.dac[i][1] = uint8_t(i % 64), f.dac[i][2] = uint8_t(63 - i / 4);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            f.pixels[size_t(y) * f.width + x] = uint8_t((x / (1 + (x * 7 + y) % 5)) * 37 + y / 3 + ((x ^ y) & 8));
    struct Case {
        const char* name;
        TerminalSize terminal;
    } cases[] = {
        {"smaller both ways", {40, 14, 6, 12}},     // 211 x 156
        {"narrower, taller", {30, 40, 10, 10}},     // 300 x 225
        {"larger, not a whole factor", {44, 16, 9, 19}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::PictureWriter writer({PictureKind::sixels});
        const PicturePlace place = host::place_picture(c.terminal, f.width, f.height, true);
        ASSERT_TRUE(place.fits);
        std::string out;
        writer.draw(f.view(), place, out);
        expect_sixels_show(out, place, f);
    }
}

// Drawn smaller than itself, a picture shows some of its columns only: a
// change in a column between two shown ones sends nothing, one in a shown
// column sends its cell rows.
TEST(PictureForms, SixelsOfAPictureMadeSmallerSendOnlyWhatShows) {
    host::PictureWriter writer({PictureKind::sixels});
    Fixture f;
    // 320 x 200 in 160 x 120 pixels: every second column and every fifth row of
    // three shows
    const PicturePlace place = host::place_picture({20, 13, 8, 10}, f.width, f.height, true);
    ASSERT_EQ(place.pixel_width, 160);
    ASSERT_EQ(place.pixel_height, 120);
    std::string out;
    writer.draw(f.view(), place, out);
    ASSERT_FALSE(out.empty());
    out.clear();
    f.pixels[size_t(100) * f.width + 201] = 12; // column 201 is not shown
    writer.draw(f.view(), place, out);
    EXPECT_EQ(out, "");
    f.pixels[size_t(100) * f.width + 200] = 12; // column 200 is
    writer.draw(f.view(), place, out);
    char move[32];
    std::snprintf(move, sizeof move, "\x1b[%d;%dH\x1bP", place.top + 1 + 60 / place.cell_height, place.left + 1);
    EXPECT_EQ(out.rfind(move, 0), 0u) << "from the cell row of the change";
    EXPECT_NE(out.find("\"1;1;160;10#"), std::string::npos) << "one cell row: " << out.substr(0, 40);
}

// What a terminal shows after symbols are written into it: the colours of
// each cell's upper and lower half (-1 where nothing was written).
struct SymbolScreen {
    int columns, rows;
    std::vector<std::array<int, 2>> cells; // 0xRRGGBB, or an index for 256 and 16 colours
    SymbolScreen(int c, int r) : columns(c), rows(r), cells(size_t(c) * r, {-1, -1}) {}
    std::array<int, 2>& at(int column, int row) { return cells[size_t(row) * columns + column]; }

    // Cursor moves, colour escapes, spaces and upper half blocks; anything
    // else fails the test.
    void write(const std::string& bytes) {
        int row = 0, column = 0, fg = -1, bg = -1;
        for (size_t i = 0; i < bytes.size();) {
            if (bytes.compare(i, 2, "\x1b[") == 0) {
                const size_t end = bytes.find_first_of("Hm", i);
                ASSERT_NE(end, std::string::npos);
                std::vector<int> n;
                std::stringstream ss(bytes.substr(i + 2, end - i - 2));
                for (std::string item; std::getline(ss, item, ';');) n.push_back(std::atoi(item.c_str()));
                if (bytes[end] == 'H') {
                    ASSERT_EQ(n.size(), 2u);
                    row = n[0] - 1, column = n[1] - 1;
                }
                for (size_t k = 0; bytes[end] == 'm' && k < n.size(); ++k) {
                    int& target = (n[k] == 38 || (n[k] >= 30 && n[k] < 38) || (n[k] >= 90 && n[k] < 98)) ? fg : bg;
                    if (n[k] == 0) fg = bg = -1;
                    else if ((n[k] == 38 || n[k] == 48) && n[k + 1] == 2) target = n[k + 2] << 16 | n[k + 3] << 8 | n[k + 4], k += 4;
                    else if ((n[k] == 38 || n[k] == 48) && n[k + 1] == 5) target = n[k + 2], k += 2;
                    else if (n[k] % 10 < 8 && n[k] >= 30) target = n[k] % 10 + (n[k] >= 90 ? 8 : 0);
                    else ADD_FAILURE() << "unknown colour " << n[k];
                }
                i = end + 1;
            } else {
                const bool blank = bytes[i] == ' ';
                ASSERT_TRUE(blank || bytes.compare(i, 3, "\u2580") == 0) << "at " << i;
                ASSERT_LT(column, columns);
                at(column, row) = {blank ? bg : fg, bg};
                ++column;
                i += blank ? 1 : 3;
            }
        }
    }
};

// Half blocks: each half the colour of the picture's pixels there, in the
// terminal's colours of each depth; drawn again after a change, only the
// cells that change, whichever change it is (pixels or the DAC).
TEST(PictureForms, SymbolsShowEachHalfCellsColour) {
    struct Case {
        host::SymbolColours colours;
        int red, grey, blue; // how DAC (63,0,0), (32,32,32) and (0,0,63) are written
    } cases[] = {{host::SymbolColours::truecolor, 0xFF0000, 0x828282, 0x0000FF},
                 {host::SymbolColours::indexed_256, 196, 244, 21},
                 {host::SymbolColours::indexed_16, 9, 8, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(host::form_name({PictureKind::symbols, c.colours}));
        host::PictureWriter writer({PictureKind::symbols, c.colours});
        ASSERT_TRUE(writer.usable());
        // 40 x 20 pixels in 20 x 10 cells: each half cell 2 x 1 pixels;
        // red above grey in rows 0 to 9, blue below
        Fixture f(40, 20);
        f.dac[1][0] = 63, f.dac[2][0] = f.dac[2][1] = f.dac[2][2] = 32, f.dac[3][2] = 63;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) f.pixels[size_t(y) * 40 + x] = uint8_t(y >= 10 ? 3 : y % 2 == 0 ? 1 : 2);
        const PicturePlace place{3, 2, 20, 10, 10, 20, true};
        SymbolScreen screen(30, 15);
        std::string out;
        writer.draw(f.view(), place, out);
        screen.write(out);
        for (int row = 0; row < 15; ++row)
            for (int column = 0; column < 30; ++column) {
                const bool inside = row >= 2 && row < 12 && column >= 3 && column < 23;
                const std::array<int, 2> want = !inside ? std::array{-1, -1}
                                                : row < 7 ? std::array{c.red, c.grey}
                                                          : std::array{c.blue, c.blue};
                ASSERT_EQ(screen.at(column, row), want) << column << "," << row;
            }
        // one pixel pair becomes blue: its cell alone; then a DAC entry that
        // only the grey halves use: their cells alone
        f.pixels[size_t(4) * 40 + 10] = f.pixels[size_t(4) * 40 + 11] = 3;
        out.clear();
        writer.draw(f.view(), place, out);
        SymbolScreen changed(30, 15);
        changed.write(out);
        for (int row = 0; row < 15; ++row)
            for (int column = 0; column < 30; ++column)
                EXPECT_EQ(changed.at(column, row)[0] != -1, column == 8 && row == 4) << column << "," << row;
        EXPECT_EQ(changed.at(8, 4), (std::array{c.blue, c.grey}));
        f.dac[2][0] = 63, f.dac[2][1] = f.dac[2][2] = 0;
        out.clear();
        writer.draw(f.view(), place, out);
        SymbolScreen recoloured(30, 15);
        recoloured.write(out);
        for (int row = 0; row < 15; ++row)
            for (int column = 0; column < 30; ++column) {
                const bool grey_cell = row >= 2 && row < 7 && column >= 3 && column < 23;
                EXPECT_EQ(recoloured.at(column, row)[0] != -1, grey_cell) << column << "," << row;
                if (grey_cell) {
                    const std::array<int, 2> want = column == 8 && row == 4 ? std::array{c.blue, c.red}
                                                                            : std::array{c.red, c.red};
                    EXPECT_EQ(recoloured.at(column, row), want) << column << "," << row;
                }
            }
    }
}

// Drawn again unchanged, no kind writes a byte; a change in one place
// redraws the cell rows it touches where the kind allows.
TEST(PictureForms, OnlyWhatChangedIsSentAgain) {
    struct Case {
        PictureForm form;
        bool by_rows; // else the changed rectangle, or (iTerm2) the picture whole
    } cases[] = {{{PictureKind::kitty}, false},
                 {{PictureKind::sixels}, true},
                 {{PictureKind::symbols, host::SymbolColours::truecolor}, true},
                 {{PictureKind::symbols, host::SymbolColours::indexed_16}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(host::form_name(c.form));
        host::PictureWriter writer(c.form);
        ASSERT_TRUE(writer.usable()) << writer.why_not();
        const PicturePlace place = host::place_picture({80, 30, 8, 16}, 320, 200, writer.image_kind());
        Fixture f;
        std::string whole, again, after_change, after_forget;
        writer.draw(f.view(), place, whole);
        ASSERT_FALSE(whole.empty());
        writer.draw(f.view(), place, again);
        EXPECT_EQ(again, "") << "an unchanged picture sends nothing";
        // the rows of the middle of the picture change
        for (int y = 100; y < 104; ++y) f.pixels[size_t(y) * 320 + 50] = 13;
        writer.draw(f.view(), place, after_change);
        EXPECT_FALSE(after_change.empty());
        EXPECT_LT(after_change.size(), whole.size() / 4) << "a small change, a small redraw";
        if (c.by_rows) {
            char move[32];
            std::snprintf(move, sizeof move, "\x1b[%d;", place.top + 1 + 100 * place.rows / 200);
            EXPECT_EQ(after_change.rfind(move, 0), 0u) << "from the cell row of the change";
        }
        writer.forget();
        writer.draw(f.view(), place, after_forget);
        EXPECT_GT(after_forget.size(), whole.size() / 2) << "after a cleared screen, the picture whole";
    }
}

TEST(PictureForms, TheEnvironmentChoosesTheKind) {
    struct Case {
        const char *term, *colorterm, *chosen, *expected;
    } cases[] = {
        {"xterm-kitty", "", "", "kitty"},
        {"xterm-256color", "truecolor", "", "symbols-truecolor"},
        {"screen-256color", "", "", "symbols-256"},
        {"linux", "", "", "symbols-16"},
        {"xterm-256color", "truecolor", "sixels", "sixels"},
        {"xterm-kitty", "", "symbols-16", "symbols-16"},
        {"xterm-256color", "truecolor", "symbols", "symbols-truecolor"},
        {"no-such-terminal", "", "", "symbols-256"}, // a kind nobody can tell: colour symbols
    };
    for (const Case& c : cases) {
        setenv("TERM", c.term, 1);
        setenv("COLORTERM", c.colorterm, 1);
        setenv("CINERUN_TERMINAL", c.chosen, 1);
        unsetenv("TERM_PROGRAM");
        unsetenv("KITTY_WINDOW_ID");
        unsetenv("TMUX");
        EXPECT_EQ(host::form_name(host::picture_form_from_environment()), c.expected)
            << c.term << " " << c.colorterm << " " << c.chosen;
    }
    unsetenv("CINERUN_TERMINAL");
}

// ---- Cinerun in a terminal -------------------------------------------------------------

const std::string cinerun = std::string(BUILD_DIR) + "/Cinerun";

using testing_support::read_text;
using testing_support::shell_quoted;

// 8 horizontal bands of these colours (8-bit), in COLOR_256.
constexpr uint8_t colours[8][3] = {{255, 0, 0},   {0, 255, 0},    {0, 0, 255},   {255, 255, 0},
                                   {0, 255, 255}, {255, 0, 255},  {128, 64, 0},  {255, 255, 255}};

// A 320 x 200 file (or one for a VESA mode) of 8 colour bands whose second
// frame also holds a chunk of a type nobody knows: the player prints a line
// for it on every pass.  A second a frame.
std::vector<uint8_t> banded_animation(uint16_t width, uint16_t height) {
    FlicWriter w(0xAF12, width, height, 1000);
    std::vector<uint8_t> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = uint8_t(1 + y * 8 / height);
    PalettePacket packet;
    packet.rgb.assign(256 * 3, 0);
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k) packet.rgb[size_t(1 + i) * 3 + k] = colours[i][k];
    w.frame({{4, encode_palette_packets({packet})}, {15, encode_byte_run(pixels.data(), width, height)}});
    // the picture again, so that the player waits between passes
    w.frame({{15, encode_byte_run(pixels.data(), width, height)}, {0x77, std::vector<uint8_t>(10, 0)}});
    return w.finish();
}

struct Rgb {
    int r = -1, g = -1, b = -1;
    bool operator==(const Rgb&) const = default;
};

// What each cell of a pane (capture-pane -e -N) shows: the colour of a blank
// or a full block, or of a cell whose two colours agree; -1 for the
// terminal's default, -2 for a cell of two colours.
std::vector<std::vector<Rgb>> cell_colours(const std::string& pane) {
    std::vector<std::vector<Rgb>> rows(1);
    Rgb fg, bg;
    bool inverse = false;
    for (size_t i = 0; i < pane.size();) {
        if (pane[i] == '\n') {
            rows.emplace_back();
            ++i;
            continue;
        }
        if (pane[i] == '\x1b' && i + 1 < pane.size() && pane[i + 1] == '[') {
            size_t end = pane.find_first_of("mABCDHJK", i + 2);
            if (end == std::string::npos) break;
            std::vector<int> p;
            std::stringstream ss(pane.substr(i + 2, end - i - 2));
            std::string item;
            while (std::getline(ss, item, ';')) p.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
            if (pane[end] == 'm') {
                if (p.empty()) p.push_back(0);
                for (size_t k = 0; k < p.size(); ++k) {
                    if (p[k] == 0) fg = bg = Rgb{}, inverse = false;
                    else if (p[k] == 7) inverse = true;
                    else if (p[k] == 27) inverse = false;
                    else if (p[k] == 39) fg = Rgb{};
                    else if (p[k] == 49) bg = Rgb{};
                    else if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() + 0 && p[k + 1] == 2) {
                        (p[k] == 38 ? fg : bg) = Rgb{p[k + 2], p[k + 3], p[k + 4]};
                        k += 4;
                    }
                }
            }
            i = end + 1;
            continue;
        }
        if ((uint8_t(pane[i]) & 0xC0) != 0x80) {
            const bool blank = pane[i] == ' ';
            const bool full = pane.compare(i, 3, "\u2588") == 0;
            const Rgb& back = inverse ? fg : bg;
            const Rgb& front = inverse ? bg : fg;
            rows.back().push_back(blank ? back : full ? front : front == back ? front : Rgb{-2, -2, -2});
        }
        ++i;
    }
    return rows;
}

// A tmux server of the test's own, no desktop, a truecolor terminal, with
// one pane running Cinerun through a script that notes its process, its exit
// status and the terminal's settings before and after.
class CinerunInTerminal : public ::testing::Test {
  protected:
    std::string dir;
    testing_support::TmuxServer server{"cine", "env -u DISPLAY -u WAYLAND_DISPLAY -u TMUX COLORTERM=truecolor "};

    void SetUp() override {
        if (!testing_support::TmuxServer::installed()) GTEST_SKIP() << "tmux is not installed";
        dir = testing_support::temp_dir();
        server.socket = "cinerun-picture-" + std::to_string(getpid()) + "-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    std::string tmux(const std::string& args) { return server.run(args); }
    void start(const std::vector<uint8_t>& animation, int columns, int rows, const std::string& environment = "") {
        testing_support::write_file(dir + "/anim.flc", animation);
        std::ofstream script(dir + "/run.sh");
        script << "trap : INT\n"
               << "cd " << shell_quoted(dir) << "\n"
               << "stty -g > before\n"
               << "unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER CINERUN_SCREEN CINERUN_TERMINAL\n"
               << "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_abort=0 " << environment
               << " sh -c 'echo $$ > pid; exec \"$0\" anim.flc' " << shell_quoted(cinerun) << "\n"
               // the settings are noted before the status, which is what the test waits for
               << "code=$?\n"
               << "stty -g > after.tmp && mv after.tmp after\n"
               << "echo $code > status.tmp && mv status.tmp status\n"
               << "sleep 60\n";
        script.close();
        server.start(columns, rows, dir + "/run.sh");
    }
    std::string pane(const std::string& format) { return server.pane(format); }
    bool wait_until(const std::function<bool()>& done) {
        return testing_support::wait_until(done, std::chrono::milliseconds(25));
    }
    bool wait_for_graphics() {
        return wait_until([&] { return pane("#{alternate_on}") == "1" && !picture_rows().empty(); });
    }
    std::string wait_for_status() {
        std::string s = testing_support::wait_for_first_line(dir + "/status", std::chrono::milliseconds(25));
        return s.empty() ? "<no exit>" : s;
    }
    std::vector<std::vector<Rgb>> picture_rows() {
        auto rows = cell_colours(tmux("capture-pane -p -e -N -t cine"));
        std::vector<std::vector<Rgb>> shown;
        for (auto& r : rows)
            for (const Rgb& c : r)
                if (c.r != -1) {
                    shown.push_back(r);
                    break;
                }
        return shown;
    }
    // the pane's text from the start of its history, wrapped lines joined
    std::string text() { return tmux("capture-pane -p -J -S - -t cine"); }
};

TEST_F(CinerunInTerminal, ThePictureBandForBandThenTheTextBackInOrder) {
    start(banded_animation(320, 200), 100, 40);
    ASSERT_TRUE(wait_for_graphics()) << text();
    EXPECT_EQ(pane("#{cursor_flag}"), "0") << "the cursor is hidden while the picture shows";
    // the picture: rows of 100 cells, 38 of them for 320 x 200 at 4:3 with cells of 1:2
    std::vector<std::vector<Rgb>> rows;
    // a picture put out before its first frame was whole may show first
    const Rgb black{0, 0, 0};
    wait_until([&] { return (rows = picture_rows()).size() == 38 && !rows[1].empty() && !(rows[1][0] == black); });
    ASSERT_EQ(rows.size(), 38u);
    for (int band = 0; band < 8; ++band) {
        const auto& row = rows[size_t((2 * band + 1) * 38 / 16)];
        ASSERT_GE(row.size(), 99u);
        // the colours as the DAC holds them: 6 bits each
        auto shown = [&](int k) { return int(pc::dac_to_8bit(uint8_t(colours[band][k] >> 2))); };
        const Rgb want{shown(0), shown(1), shown(2)};
        for (int x : {0, 50, 98}) EXPECT_EQ(row[size_t(x)], want) << "band " << band << " column " << x;
    }
    // Space pauses and is never the program's key; Esc still ends playback
    tmux("send-keys -t cine Space");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    tmux("send-keys -t cine Escape");
    EXPECT_EQ(wait_for_status(), "0");
    EXPECT_EQ(pane("#{alternate_on}"), "0");
    EXPECT_EQ(pane("#{cursor_flag}"), "1");
    EXPECT_EQ(read_text(dir + "/before"), read_text(dir + "/after"));
    const std::string shown = text();
    const size_t loading = shown.find("Loading \"anim.flc\"");
    const size_t unknown = shown.find("Unknown FRAME hunk 77, size 16");
    const size_t dump = shown.find("FileName = anim.flc");
    ASSERT_NE(loading, std::string::npos) << shown;
    ASSERT_NE(unknown, std::string::npos) << "what was printed during playback is kept:\n" << shown;
    ASSERT_NE(dump, std::string::npos) << shown;
    EXPECT_LT(loading, unknown);
    EXPECT_LT(unknown, dump);
    EXPECT_NE(shown.find("oframe2 = "), std::string::npos) << shown;
}

// In tmux no question and no picture becomes the pane's title (tmux takes
// a string command it does not pass through for one): asked for its kind,
// and drawing kitty images, the pane's title after the program is what it
// was before, the host's name.
TEST_F(CinerunInTerminal, TheQuestionsAndPicturesLeaveTmuxsPaneTitleAlone) {
    for (const char* environment : {"", "CINERUN_TERMINAL=kitty CINERUN_KITTY_MEDIUM=pty"}) {
        SCOPED_TRACE(*environment ? environment : "the kind asked");
        start(banded_animation(320, 200), 100, 40, environment);
        const std::string before = pane("#{host}");
        ASSERT_FALSE(before.empty());
        ASSERT_TRUE(wait_until([&] { return pane("#{alternate_on}") == "1"; })) << text();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(pane("#{pane_title}"), before) << "while playing";
        tmux("send-keys -t cine Escape");
        EXPECT_EQ(wait_for_status(), "0");
        EXPECT_EQ(pane("#{pane_title}"), before) << "after the exit";
        server.stop();
        std::remove((dir + "/status").c_str());
    }
}

// A bar that moves one place a frame, over 8 frames, with a delay under a
// tick: the player never waits for the clock.
std::vector<uint8_t> moving_bar(uint16_t id, uint32_t speed) {
    FlicWriter w(id, 320, 200, speed);
    std::vector<uint8_t> pixels(320 * 200);
    for (int f = 0; f < 8; ++f) {
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) pixels[size_t(y) * 320 + x] = uint8_t(x / 40 == f ? 15 : 1);
        w.frame({{15, encode_byte_run(pixels.data(), 320, 200)}});
    }
    return w.finish();
}

// Space holds the picture, `.` shows one more and holds again, Space goes
// on: for files whose delay rounds to no tick at all.
TEST_F(CinerunInTerminal, PauseAndStepHoldForAFileThatNeverWaits) {
    struct Case {
        const char* name;
        uint16_t id;
        uint32_t speed;
    } cases[] = {{"FLC of 17 ms", 0xAF12, 17}, {"FLI of 1 jiffy", 0xAF11, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.stop();
        std::remove((dir + "/status").c_str());
        start(moving_bar(c.id, c.speed), 80, 30);
        ASSERT_TRUE(wait_for_graphics()) << text();
        auto picture = [&] { return tmux("capture-pane -p -e -t cine"); };
        tmux("send-keys -t cine Space");
        // held: the same picture twice, with time between in which it would
        // have moved many times
        auto settled = [&] {
            std::string now;
            EXPECT_TRUE(wait_until([&] {
                std::string a = picture();
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                return (now = picture()) == a;
            }));
            return now;
        };
        const std::string held = settled();
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        EXPECT_EQ(picture(), held) << "paused";
        tmux("send-keys -t cine .");
        EXPECT_TRUE(wait_until([&] { return picture() != held; })) << "a step shows a next picture";
        const std::string stepped = settled();
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        EXPECT_EQ(picture(), stepped) << "and holds again";
        tmux("send-keys -t cine Space");
        EXPECT_TRUE(wait_until([&] { return picture() != stepped; })) << "going on";
        tmux("send-keys -t cine Escape");
        EXPECT_EQ(wait_for_status(), "0");
    }
}

TEST_F(CinerunInTerminal, AVesaModeIsShownSquareAndCentred) {
    start(banded_animation(640, 480), 120, 30);
    ASSERT_TRUE(wait_for_graphics()) << text();
    std::vector<std::vector<Rgb>> rows;
    // the bottom row is the status line's
    wait_until([&] { return (rows = picture_rows()).size() == 29; });
    ASSERT_EQ(rows.size(), 29u);
    // 29 rows of 20 pixels: 580 x 4 / 3 = 773 pixels, 77.3 cells centred from
    // 21.3: cells 21 to 98 hold some of it
    const auto& middle = rows[15];
    int first = -1, last = -1;
    for (size_t x = 0; x < middle.size(); ++x)
        if (middle[x].r != -1) {
            if (first < 0) first = int(x);
            last = int(x);
        }
    EXPECT_EQ(first, 21);
    EXPECT_EQ(last, 98);
    tmux("send-keys -t cine Escape");
    EXPECT_EQ(wait_for_status(), "0");
}

TEST_F(CinerunInTerminal, ATooSmallTerminalSaysSoAndPlaybackGoesOn) {
    start(banded_animation(320, 200), 19, 12);
    ASSERT_TRUE(wait_until([&] { return text().find("too small") != std::string::npos; })) << text();
    EXPECT_TRUE(picture_rows().empty());
    tmux("resize-window -t cine -x 60 -y 20");
    EXPECT_TRUE(wait_until([&] { return picture_rows().size() >= 10; })) << "the picture follows the resize";
    tmux("send-keys -t cine Escape");
    EXPECT_EQ(wait_for_status(), "0");
    EXPECT_NE(text().find("FileName = anim.flc"), std::string::npos);
}

// Every way out gives the terminal back: the normal screen, the cursor, its
// settings, and what was printed while the picture showed.
TEST_F(CinerunInTerminal, EverySignalRestoresTheTerminal) {
    for (const char* way : {"C-c", "TERM", "HUP", "SEGV", "ABRT"}) {
        SCOPED_TRACE(way);
        server.stop();
        std::remove((dir + "/status").c_str());
        std::remove((dir + "/after").c_str());
        start(banded_animation(320, 200), 80, 30);
        ASSERT_TRUE(wait_for_graphics()) << text();
        // a pass has printed its unknown-chunk line by now
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        if (std::string(way) == "C-c") tmux("send-keys -t cine C-c");
        else run("kill -" + std::string(way) + " " + read_text(dir + "/pid"));
        EXPECT_NE(wait_for_status(), "<no exit>");
        EXPECT_EQ(pane("#{alternate_on}"), "0");
        EXPECT_EQ(pane("#{cursor_flag}"), "1");
        EXPECT_EQ(read_text(dir + "/before"), read_text(dir + "/after")) << "the terminal's settings";
        const std::string shown = text();
        EXPECT_NE(shown.find("Loading \"anim.flc\""), std::string::npos) << shown;
        EXPECT_NE(shown.find("Unknown FRAME hunk 77"), std::string::npos) << shown;
    }
}

// A picture of new colours every frame: every picture goes whole.
std::vector<uint8_t> cycling_animation(uint16_t width, uint16_t height, int frames) {
    FlicWriter w(0xAF12, width, height, 10);
    std::vector<uint8_t> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = uint8_t(x * 16 / width);
    for (int f = 0; f < frames; ++f) {
        PalettePacket packet;
        packet.rgb.assign(256 * 3, 0);
        for (size_t i = 0; i < 16 * 3; ++i) packet.rgb[i] = uint8_t((i * 4 + size_t(f) * 3) % 64);
        std::vector<std::pair<uint16_t, std::vector<uint8_t>>> chunks{{4, encode_palette_packets({packet})}};
        if (f == 0) chunks.push_back({15, encode_byte_run(pixels.data(), width, height)});
        w.frame(chunks);
    }
    return w.finish();
}

// The kitty on this machine that these tests play, as far as they need
// one: it reads the graphics commands that hand a picture over in shared
// memory from what the program wrote, and answers the medium's question
// (id 32) with OK once it has taken that object.
struct SharedMemoryKitty {
    struct Picture {
        std::string command, name; // the command's keys and payload, its object
    };
    std::string stream;
    size_t parsed = 0;
    bool asked = false;

    // The pictures among what the program wrote up to now, each once.
    std::vector<Picture> take(int master, const char* data, size_t n) {
        stream.append(data, n);
        std::vector<Picture> pictures;
        for (size_t at; (at = stream.find("\x1b_G", parsed)) != std::string::npos;) {
            const size_t end = stream.find("\x1b\\", at);
            if (end == std::string::npos) break;
            parsed = end + 2;
            const std::string command = stream.substr(at + 3, end - at - 3);
            const size_t semi = command.find(';');
            if (command.find(",t=s") == std::string::npos || semi == std::string::npos) continue;
            gsize len = 0;
            guchar* decoded = g_base64_decode(command.substr(semi + 1).c_str(), &len);
            std::string name(reinterpret_cast<const char*>(decoded), len);
            g_free(decoded);
            if (command.rfind("i=32,", 0) == 0) {
                asked = true;
                shm_unlink(name.c_str());
                const std::string answer = "\x1b_Gi=32;OK\x1b\\\x1b[?62;c";
                EXPECT_EQ(write(master, answer.data(), answer.size()), ssize_t(answer.size()));
                continue;
            }
            pictures.push_back({command, std::move(name)});
        }
        return pictures;
    }
};

// Every string terminator (ESC \\) in `stream` ends a string command that is
// open (ESC _, ESC P, ESC ]): a stray one is a parse error to a terminal.
bool no_stray_terminator(const std::string& stream) {
    bool open = false;
    for (size_t i = 0; i + 1 < stream.size(); ++i) {
        if (stream[i] != '\x1b') continue;
        const char next = stream[i + 1];
        if (next == '_' || next == 'P' || next == ']') open = true;
        else if (next == '\\' && !std::exchange(open, false)) return false;
    }
    return true;
}

// Cinerun playing `file` in `dir` with kitty images, in a pseudo-terminal of
// 100 x 30 cells whose other end is `master`; no window, the medium asked.
pid_t cinerun_with_kitty_images(const std::string& dir, const char* file, const char* asan_options, int& master) {
    winsize ws{30, 100, 1000, 600};
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "CINERUN_KITTY_MEDIUM", "TMPDIR"}) unsetenv(v);
        setenv("CINERUN_SCREEN", "terminal", 1);
        setenv("CINERUN_TERMINAL", "kitty", 1);
        setenv("TERM", "xterm-kitty", 1);
        setenv("ASAN_OPTIONS", asan_options, 1);
        if (chdir(dir.c_str()) != 0) _exit(99);
        execl(cinerun.c_str(), cinerun.c_str(), file, static_cast<char*>(nullptr));
        _exit(98);
    }
    return pid;
}

// Cinerun in a pseudo-terminal whose other end is a kitty of the test's own:
// it answers OK to the medium's query and takes the first pictures' objects,
// then falls behind and takes none.  Whichever way the program ends, no
// object it named is left in /dev/shm (after SIGKILL, once the next Cinerun
// has started).
TEST(CinerunKitty, NothingOfOursIsLeftAtAnyWayOut) {
    const std::string dir = testing_support::temp_dir();
    testing_support::write_file(dir + "/cycle.flc", cycling_animation(320, 200, 40));
    for (const char* way : {"Esc", "SIGTERM", "SIGSEGV", "SIGKILL"}) {
        SCOPED_TRACE(way);
        int master = -1;
        // the sanitizer leaves SIGSEGV to the program's own handler
        const pid_t pid = cinerun_with_kitty_images(dir, "cycle.flc", "detect_leaks=0:handle_segv=0:handle_abort=0",
                                                    master);
        ASSERT_GE(pid, 0);
        SharedMemoryKitty kitty;
        std::vector<std::string> names; // the pictures' objects, in order
        bool ended = false;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool way_out_given = false;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                char buf[4096];
                const ssize_t n = read(master, buf, sizeof buf);
                if (n > 0)
                    for (const auto& picture : kitty.take(master, buf, size_t(n))) {
                        names.push_back(picture.name);
                        if (names.size() <= 5) shm_unlink(picture.name.c_str());
                    }
            }
            if (!way_out_given && names.size() >= 8) {
                way_out_given = true;
                if (std::string(way) == "Esc") EXPECT_EQ(write(master, "\x1b", 1), 1);
                else kill(pid, std::string(way) == "SIGTERM" ? SIGTERM : std::string(way) == "SIGKILL" ? SIGKILL : SIGSEGV);
            }
            ended = waitpid(pid, &status, WNOHANG) == pid;
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        // what the program wrote after the last read of the loop
        for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 50) > 0;) {
            char buf[4096];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            kitty.stream.append(buf, size_t(n));
        }
        close(master);
        EXPECT_TRUE(no_stray_terminator(kitty.stream)) << "every ST ends a string";
        if (std::string(way) == "SIGKILL") {
            // nothing runs at SIGKILL: the next Cinerun removes what it left
            const pid_t next = cinerun_with_kitty_images(dir, "missing.flc", "detect_leaks=0", master);
            ASSERT_GE(next, 0);
            for (char buf[4096]; read(master, buf, sizeof buf) > 0;) {
            }
            waitpid(next, nullptr, 0);
            close(master);
        }
        EXPECT_TRUE(ended) << "the program ended when told";
        EXPECT_TRUE(kitty.asked) << "the medium asked";
        ASSERT_GE(names.size(), 8u) << "pictures out of the pty";
        for (const std::string& name : names)
            EXPECT_NE(access(("/dev/shm" + name).c_str(), F_OK), 0) << name << ": left behind";
    }
}

// Frames of a palette and a whole picture each, as most real files are
// made: frame k fills the screen with index 1 + k % 2, and its palette gives
// index i the colour (2 k, 20 i, 0) in the DAC's units, so that a picture
// says both which frame's pixels and which frame's colours it shows.
std::vector<uint8_t> numbered_colours_animation(int frames) {
    FlicWriter w(0xAF12, 320, 200, 70); // one tick a picture
    std::vector<uint8_t> pixels(320 * 200);
    for (int k = 0; k < frames; ++k) {
        PalettePacket packet;
        packet.rgb.assign(256 * 3, 0);
        // the chunk's 8 bits a component, which the DAC keeps the top 6 of
        for (int i = 1; i <= 2; ++i)
            packet.rgb[size_t(i) * 3] = uint8_t(8 * k), packet.rgb[size_t(i) * 3 + 1] = uint8_t(80 * i);
        std::fill(pixels.begin(), pixels.end(), uint8_t(1 + k % 2));
        w.frame({{4, encode_palette_packets({packet})}, {15, encode_byte_run(pixels.data(), 320, 200)}});
    }
    return w.finish();
}

// The player sets a frame's colours as it decodes them and its pixels after
// the wait: each picture must still go to the terminal once, whole, in its
// own colours, the first picture first (not the mode's blank screen in its
// colours), never the last one's pixels in the next one's colours, and
// at the file's own pace (one tick a picture, not held to less).
TEST(CinerunKitty, EachPictureGoesOnceInItsOwnColours) {
    const std::string dir = testing_support::temp_dir();
    constexpr int frames = 30;
    testing_support::write_file(dir + "/numbered.flc", numbered_colours_animation(frames));
    int master = -1;
    const pid_t pid = cinerun_with_kitty_images(dir, "numbered.flc", "detect_leaks=0", master);
    ASSERT_GE(pid, 0);
    SharedMemoryKitty kitty;
    std::vector<std::string> kinds; // a=T or a=f of each picture
    std::vector<std::pair<int, int>> shown; // the frame of its colours, the frame parity of its pixels
    auto first_shown = std::chrono::steady_clock::time_point{}, last_shown = first_shown;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (shown.size() < size_t(frames) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        for (const auto& [command, name] : kitty.take(master, buf, size_t(n))) {
            // the first pixel is enough: the picture is of one colour
            uint8_t rgb[3] = {};
            const int fd = shm_open(name.c_str(), O_RDONLY, 0);
            ASSERT_GE(fd, 0) << name;
            ASSERT_EQ(pread(fd, rgb, 3, 0), 3);
            close(fd);
            shm_unlink(name.c_str());
            // the DAC's 6 bits back from the 8 the terminal gets
            const std::pair<int, int> picture{(rgb[0] >> 2) / 2, (rgb[1] >> 2) / 20};
            kinds.push_back(command.substr(0, 3));
            shown.push_back(picture);
            last_shown = std::chrono::steady_clock::now();
            if (shown.size() == 1) first_shown = last_shown;
        }
    }
    EXPECT_EQ(write(master, "\x1b", 1), 1);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) != pid; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(pid, &status, WNOHANG) == 0) kill(pid, SIGKILL), waitpid(pid, &status, 0);
    close(master);
    ASSERT_EQ(shown.size(), size_t(frames)) << "pictures out of the pty";
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        EXPECT_EQ(kinds[i], "a=T") << "whole, once: no edit after its colours went";
        EXPECT_EQ(shown[i].second, 1 + shown[i].first % 2) << "pixels of frame parity " << shown[i].second
                                                           << " in the colours of frame " << shown[i].first;
        if (i > 0) {
            EXPECT_EQ(shown[i].first, (shown[i - 1].first + 1) % frames) << "every picture, in order";
        }
    }
    // 29 ticks between the first and the last at the file's pace (1.59 s);
    // held at every change, as at 33 ms a showing, they took 1.9 s
    const double seconds = std::chrono::duration<double>(last_shown - first_shown).count();
    EXPECT_LT(seconds, 1.75) << "the file's own pace";
    // each picture's status line right after it, naming it: the picture of
    // frame k is picture k + 1 of the loop
    size_t at = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        at = kitty.stream.find("\x1b_Ga=T", at);
        ASSERT_NE(at, std::string::npos);
        const size_t next = kitty.stream.find("\x1b_Ga=T", at + 1);
        const size_t line = kitty.stream.find("\x1b[30;1H", at);
        ASSERT_LT(line, next) << "a status line with the picture";
        // (of a loop whose length is known once it has come round)
        const std::string want = " - " + std::to_string(shown[i].first + 1) + "/";
        EXPECT_NE(kitty.stream.substr(line, kitty.stream.find("\x1b[K", line) - line).find(want), std::string::npos)
            << kitty.stream.substr(line, 60);
        at = next;
    }
}

// Through a pseudo-terminal to a file: the sixels Cinerun writes are the picture.
TEST(CinerunSixels, WrittenToATerminalTheyDecodeToThePicture) {
    if (!have_sixel_tools() || std::system("command -v script >/dev/null") != 0)
        GTEST_SKIP() << "script, sixel2png or convert is missing";
    const std::string dir = testing_support::temp_dir();
    testing_support::write_file(dir + "/anim.flc", banded_animation(320, 200));
    // Esc after a second and a half, from the terminal's side
    run("cd " + dir + " && (sleep 1.5; printf '\\033') | env -u DISPLAY -u WAYLAND_DISPLAY COLUMNS=80 LINES=30 "
        "TERM=xterm-256color CINERUN_TERMINAL=sixels ASAN_OPTIONS=detect_leaks=0 script -q -e -c 'stty cols 80 "
        "rows 30; " + cinerun + " anim.flc' typescript >/dev/null 2>&1");
    std::string out = read_text(dir + "/typescript");
    // the first picture written and the last: nothing before the first
    // picture (the mode's blank screen) is sent
    const size_t first = out.find("\x1bP0;1;0q"), last = out.rfind("\x1bP", out.find("\x1b[?1049l"));
    ASSERT_NE(first, std::string::npos) << "no sixels written";
    for (const size_t start : {first, last}) {
        SCOPED_TRACE(start == first ? "the first picture" : "the last picture");
        size_t end = out.find("\x1b\\", start);
        ASSERT_NE(end, std::string::npos);
        std::ofstream(dir + "/p.six", std::ios::binary) << out.substr(start, end + 2 - start);
        int w = 0, h = 0;
        auto rgb = decoded_sixels(dir, w, h);
        ASSERT_EQ(rgb.size(), size_t(w) * h * 3);
        for (int band = 0; band < 8; ++band) {
            const uint8_t* p = &rgb[(size_t((2 * band + 1) * h / 16) * w + w / 2) * 3];
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(p[k], pc::dac_to_8bit(uint8_t(colours[band][k] >> 2)), 3) << "band " << band;
        }
    }
    EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos) << "the normal screen back";
    EXPECT_NE(out.find("FileName = anim.flc"), std::string::npos);
}

} // namespace
