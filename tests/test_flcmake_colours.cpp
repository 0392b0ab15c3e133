// Pictures of more than 256 colours: one palette for every picture, made
// from all their colours, each picture mapped onto it (dithered when asked),
// and the line saying how many colours there were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tools/flcmake_input.h"
#include "tools/flcmake_quantise.h"
#include "tools/png_io.h"

namespace {

const std::string tools_dir = std::string(BUILD_DIR) + "/tools/";

// A smooth picture of 64 x 48 in thousands of colours; `shift` moves one
// corner's colours only.
std::vector<uint8_t> gradient(int shift) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool corner = x < 8 && y < 8;
            rgb.insert(rgb.end(), {uint8_t(x * 4), uint8_t(y * 5), uint8_t((x + y) * 2 + (corner ? shift : 0))});
        }
    return rgb;
}

// Packs each colour into one 24-bit key and counts it once over all the pictures. For the shifts
// 0, 40 and 80 that is 3072 + 64 + 64 = 3200, as only the corner brings new colours.
size_t distinct(const std::vector<std::vector<uint8_t>>& pictures) {
    std::set<uint32_t> colours;
    for (const auto& rgb : pictures)
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            colours.insert(uint32_t(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    return colours.size();
}

std::vector<uint8_t> colours_of(const flcmake::Picture& p) {
    std::vector<uint8_t> rgb;
    for (uint8_t i : p.pixels) rgb.insert(rgb.end(), p.palette.begin() + 3 * i, p.palette.begin() + 3 * i + 3);
    return rgb;
}

// Returns 32 bits although it reads 16, so that the shift by 16 in u32_at is done on an unsigned
// value and cannot overflow an int.
uint32_t u16_at(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at] | b[at + 1] << 8); }
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) { return u16_at(b, at) | u16_at(b, at + 2) << 16; }

// Each frame's chunk types and size.
std::vector<std::pair<uint32_t, std::vector<uint16_t>>> frames_of(const std::vector<uint8_t>& b) {
    std::vector<std::pair<uint32_t, std::vector<uint16_t>>> frames;
    for (size_t at = 128; at + 16 <= b.size();) {
        const uint32_t size = u32_at(b, at);
        if (size < 16) break;
        std::vector<uint16_t> types;
        for (size_t c = at + 16, n = 0; n < u16_at(b, at + 6) && c + 6 <= at + size; ++n) {
            types.push_back(uint16_t(u16_at(b, c + 4)));
            c += u32_at(b, c);
        }
        frames.emplace_back(size, types);
        at += size;
    }
    return frames;
}

TEST(Colours, ManyColoursBecomeOnePaletteForEveryPicture) {
    const std::string dir = testing_support::temp_dir();
    // The output comes first, so args[0] is the file read back later and args.back() is the
    // picture just added.
    std::vector<std::string> args = {dir + "/out.flc"};
    std::vector<std::vector<uint8_t>> pictures;
    for (int n = 0; n < 3; ++n) {
        args.push_back(dir + "/" + std::to_string(n) + ".png");
        pictures.push_back(gradient(n * 40));
        ASSERT_TRUE(write_png_rgb(args.back(), 64, 48, pictures.back()));
    }
    std::string command = testing_support::shell_quoted(tools_dir + "flcmake");
    for (const std::string& a : args) {
        command += ' ';
        command += testing_support::shell_quoted(a);
    }
    // Error output is merged in, so the line about the colours is found whichever stream it was
    // printed to.
    const testing_support::ShellRun r = testing_support::run_shell(command + " 2>&1");
    ASSERT_EQ(testing_support::exit_code(r.status), 0) << r.out;
    EXPECT_GT(distinct(pictures), 256u);
    EXPECT_NE(r.out.find(std::to_string(distinct(pictures)) + " colours reduced to one palette of 256"),
              std::string::npos)
        << r.out;

    const auto frames = frames_of(testing_support::read_file(args[0]));
    ASSERT_EQ(frames.size(), 4u);  // and the ring frame
    // Starts at 1 because the first frame has to carry the palette. Type 4 in a later one would
    // mean that the pictures do not share it.
    for (size_t f = 1; f < frames.size(); ++f) {
        for (uint16_t type : frames[f].second) EXPECT_NE(type, 4) << "frame " << f << ": the palette is the first's";
        // The corner is 64 of 3072 pixels. A frame near the first one's size would mean that
        // unchanged pixels had been mapped to other entries.
        EXPECT_LT(frames[f].first, frames[0].first / 4) << "frame " << f << " holds the corner that changed";
    }
}

// The quantiser works in two passes over the same pictures: add_picture first only collects
// colours, make_palette then settles the palette, and a second add_picture with a fresh Input maps
// the pixels onto it.
TEST(Colours, EachPictureIsNearItsColoursAndDitheringIsAsked) {
    std::vector<uint8_t> shown[2];
    for (bool dither : {false, true}) {
        SCOPED_TRACE(dither ? "dithered" : "plain");
        flcmake::Quantiser q(dither);
        flcmake::Input first;
        first.quantiser = &q;
        std::string why;
        std::vector<uint8_t> rgb = gradient(0);
        ASSERT_TRUE(flcmake::add_picture("a", 64, 48, &rgb, nullptr, first, why)) << why;
        EXPECT_TRUE(first.pictures.empty()) << "the first pass holds no picture";
        ASSERT_TRUE(q.make_palette(why)) << why;
        flcmake::Input second;
        second.quantiser = &q;
        ASSERT_TRUE(flcmake::add_picture("a", 64, 48, &rgb, nullptr, second, why)) << why;
        const flcmake::Picture& p = second.pictures.at(0);
        long error = 0;
        // Adds up the absolute differences over all 9216 components, so the limit of 4 allows a
        // sum just below 36864.
        for (size_t i = 0; i < p.pixels.size(); ++i)
            for (size_t c = 0; c < 3; ++c) error += std::labs(long(p.palette[3 * p.pixels[i] + c]) - rgb[3 * i + c]);
        EXPECT_LT(double(error) / double(rgb.size()), 4.0) << "mean error a component";
        // The picture has gone in twice by now, yet the count must still be its 3072 different
        // colours.
        EXPECT_EQ(q.colours_seen(), distinct({rgb}));
        shown[dither] = colours_of(p);
    }
    EXPECT_NE(shown[0], shown[1]) << "dithering spreads the error over the pixels";
}

}  // namespace
