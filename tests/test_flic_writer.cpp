// The one FLIC writer's choices: the forms it never writes because some
// readers refuse them (a count byte of 0x80, a frame ending in a chunk under
// 10 bytes, BLACK), the smaller delta of the two in an FLC file, COLOR_64
// rounded to the nearest, and that Cinerun still shows every frame it
// writes at the file's pace and with the pictures it was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/dac_colour.h"
#include "flc/flc_format.h"
#include "player/playback.h"
#include "player_fixtures.h"
#include "tools/flcmake_chunks.h"
#include "tools/flcmake_file.h"
#include "tools/one_pass.h"

namespace {

using namespace flc;
using B = std::vector<uint8_t>;

constexpr int W = 300, H = 20; // wider than two runs of 127, an even width

// Pictures that ask for every form the writer could be tempted by: runs of
// exactly 128 (once a repeat or a literal of 128), 128 palette entries
// changed at once, a frame of colours alone, a frame that changes nothing,
// an all-black picture, and changes a byte wide where the byte delta wins.
std::vector<flcmake::Picture> tempting_pictures() {
    std::vector<flcmake::Picture> out;
    flcmake::Picture p;
    p.pixels.assign(size_t(W) * H, 7);
    p.palette.assign(768, 0);
    for (int i = 0; i < 768; ++i) p.palette[size_t(i)] = uint8_t(i * 5);
    for (int y = 0; y < H; ++y) {
        uint8_t* row = p.pixels.data() + size_t(y) * W;
        for (int x = 0; x < 128; ++x) row[x] = uint8_t(x * 7 + y); // a literal of 128
        for (int x = 128; x < 256; ++x) row[x] = 3;                 // a repeat of 128
    }
    out.push_back(p);
    for (int i = 0; i < 128 * 3; ++i) p.palette[size_t(i)] ^= 0x40; // 128 entries, the colours alone
    out.push_back(p);
    out.push_back(p); // nothing changes
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 128; ++x) p.pixels[size_t(y) * W + x] = uint8_t(200 + (x % 2)); // a word repeat of 64
    out.push_back(p);
    for (int y = 0; y < H; y += 3)
        for (int x = 1; x < W; x += 9) p.pixels[size_t(y) * W + size_t(x)] ^= 1; // single bytes at odd columns
    out.push_back(p);
    p.pixels.assign(p.pixels.size(), 0);
    out.push_back(p);
    return out;
}

B make_file(bool fli, const std::vector<flcmake::Picture>& pictures, flcmake::FileReport* report = nullptr) {
    flcmake::FileOptions o;
    o.fli = fli;
    o.width = W;
    o.height = H;
    o.speed = fli ? 7 : 100;
    std::vector<size_t> frames;
    for (size_t i = 0; i < pictures.size(); ++i) frames.push_back(i);
    return flcmake::build_file(o, pictures, frames, report);
}

// Every count byte of a chunk's packets, as a reader meets them.
struct Counts {
    std::vector<uint8_t> bytes;
    bool ok = true;
};

void byte_run_counts(const uint8_t* d, size_t n, Counts& c) {
    size_t i = 0;
    for (int y = 0; y < H && c.ok; ++y) {
        ++i; // the row's packet count, read by nobody
        for (int x = 0; x < W && i < n;) {
            const int8_t k = int8_t(d[i]);
            c.bytes.push_back(d[i++]);
            if (k > 0) ++i, x += k;
            else i += size_t(-k), x -= k;
        }
    }
    c.ok = c.ok && i == n;
}

void delta_fli_counts(const uint8_t* d, size_t n, Counts& c) {
    size_t i = 4;
    const int lines = get_u16(d + 2);
    for (int y = 0; y < lines && i < n; ++y) {
        const int packets = d[i++];
        for (int p = 0; p < packets && i + 1 < n; ++p) {
            ++i; // skip
            const int8_t k = int8_t(d[i]);
            c.bytes.push_back(d[i++]);
            i += k > 0 ? size_t(k) : 1;
        }
    }
    c.ok = c.ok && i == n;
}

void delta_flc_counts(const uint8_t* d, size_t n, Counts& c) {
    size_t i = 2;
    const int lines = get_u16(d);
    for (int y = 0; y < lines && i + 1 < n;) {
        const uint16_t word = get_u16(d + i);
        i += 2;
        if ((word & 0xC000) != 0) continue; // a line skip or a last pixel
        for (int p = 0; p < word && i + 1 < n; ++p) {
            ++i; // skip
            const int8_t k = int8_t(d[i]);
            c.bytes.push_back(d[i++]);
            i += k > 0 ? 2 * size_t(k) : 2;
        }
        ++y;
    }
    c.ok = c.ok && i == n;
}

void palette_counts(const uint8_t* d, size_t n, Counts& c) {
    size_t i = 2;
    for (int p = 0; p < get_u16(d) && i + 1 < n; ++p) {
        ++i;
        c.bytes.push_back(d[i]);
        i += 1 + 3 * size_t(d[i] == 0 ? 256 : d[i]);
    }
    c.ok = c.ok && i == n;
}

struct Frame {
    std::vector<std::pair<uint16_t, B>> chunks; // type and data
};
std::vector<Frame> frames_of(const B& file) {
    std::vector<Frame> out;
    for (size_t at = FLC_HEADER_SIZE; at + FRAME_HEADER_SIZE <= file.size();) {
        const uint32_t size = get_u32(file.data() + at);
        Frame f;
        for (size_t c = at + FRAME_HEADER_SIZE; c < at + size;) {
            const uint32_t chunk_size = get_u32(file.data() + c);
            f.chunks.push_back({get_u16(file.data() + c + 4), B(file.begin() + long(c) + 6, file.begin() + long(c + chunk_size))});
            c += chunk_size;
        }
        out.push_back(f);
        at += size;
    }
    return out;
}

class WriterForms : public ::testing::TestWithParam<bool> {};

TEST_P(WriterForms, NoCountOf0x80NoShortLastChunkNoBlackAndAPixelChunkInEveryFrame) {
    const bool fli = GetParam();
    const std::vector<Frame> frames = frames_of(make_file(fli, tempting_pictures()));
    ASSERT_EQ(frames.size(), tempting_pictures().size() + 1) << "the ring frame too";
    Counts counts;
    for (size_t f = 0; f < frames.size(); ++f) {
        const auto& chunks = frames[f].chunks;
        ASSERT_FALSE(chunks.empty()) << "frame " << f;
        EXPECT_GE(chunks.back().second.size() + CHUNK_HEADER_SIZE, 10u) << "frame " << f << " ends in a short chunk";
        const uint16_t last = chunks.back().first;
        EXPECT_TRUE(last == DELTA_FLC || last == DELTA_FLI || last == BYTE_RUN || last == FLI_COPY)
            << "frame " << f << " ends in chunk type " << last;
        for (const auto& [type, data] : chunks) {
            EXPECT_NE(type, BLACK) << "frame " << f;
            if (fli) {
                EXPECT_NE(type, DELTA_FLC) << "frame " << f;
            }
            if (type == BYTE_RUN) byte_run_counts(data.data(), data.size(), counts);
            if (type == DELTA_FLI) delta_fli_counts(data.data(), data.size(), counts);
            if (type == DELTA_FLC) delta_flc_counts(data.data(), data.size(), counts);
            if (type == COLOR_256 || type == COLOR_64) palette_counts(data.data(), data.size(), counts);
            ASSERT_TRUE(counts.ok) << "frame " << f << " chunk " << type << " walked to its end";
        }
    }
    EXPECT_GT(counts.bytes.size(), 20u);
    EXPECT_EQ(std::count(counts.bytes.begin(), counts.bytes.end(), uint8_t(0x80)), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WriterForms, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Fli" : "Flc"); });

TEST(WriterDeltas, AnFlcFrameTakesTheSmallerOfTheTwoDeltas) {
    flcmake::FileReport report;
    make_file(false, tempting_pictures(), &report);
    // the word repeat goes best word-wise, the single bytes byte-wise
    EXPECT_GE(report.chunk_counts[DELTA_FLC], 1u);
    EXPECT_GE(report.chunk_counts[DELTA_FLI], 1u);
    // the byte-wise frame is smaller than the word-wise one would be
    const std::vector<flcmake::Picture> p = tempting_pictures();
    const auto frames = frames_of(make_file(false, p));
    const auto& byte_wise = frames[4].chunks.back();
    ASSERT_EQ(byte_wise.first, DELTA_FLI);
    const auto word_wise = flcmake::delta_flc(p[3].pixels.data(), p[4].pixels.data(), W, H);
    ASSERT_TRUE(word_wise);
    EXPECT_LT(byte_wise.second.size(), word_wise->size());
}

TEST(WriterPalette, Color64IsTheNearestSixBitValueAndWidenedValuesComeBackWhole) {
    std::vector<flcmake::Picture> p(1);
    p[0].pixels.assign(size_t(W) * H, 1);
    p[0].palette.assign(768, 0);
    p[0].palette[3] = 7;   // nearest 2 (8), not 1 (4)
    p[0].palette[4] = 255; // 63
    p[0].palette[5] = 130; // 32 widened
    const auto frames = frames_of(make_file(true, p));
    const auto& colours = frames[0].chunks.front();
    ASSERT_EQ(colours.first, COLOR_64);
    ASSERT_EQ(colours.second.size(), 2u + 2 + 768);
    EXPECT_EQ(colours.second[4 + 3], 2);
    EXPECT_EQ(colours.second[4 + 4], 63);
    EXPECT_EQ(colours.second[4 + 5], 32);
}

// Cinerun plays what the writer wrote: every frame at the file's pace (the
// frame of colours alone and the frame that changes nothing included), and
// the pictures and colours it was given.
TEST(WriterInCinerun, EveryFrameWaitsItsTimeAndShowsItsPicture) {
    for (bool fli : {false, true}) {
        const std::vector<flcmake::Picture> pictures = tempting_pictures();
        const std::string path = player_fixtures::write_animation(make_file(fli, pictures), fli ? "forms.fli" : "forms.flc");
        pc::install(player_fixtures::driven_pc());
        reset_player_state();
        ASSERT_EQ(one_pass::load(path.c_str(), false), 0);
        player.frame_delay = delay_from_speed(player.flc_header);
        ASSERT_EQ(player.frame_delay, 2);
        struct Seen {
            std::vector<int32_t> ticks;
            std::vector<B> pictures, palettes;
        } seen;
        PassHooks hooks;
        hooks.keys = false;
        hooks.context = &seen;
        hooks.after_picture = [](void* context) {
            Seen& s = *static_cast<Seen*>(context);
            s.ticks.push_back(player.last_display_tick);
            const pc::ScreenView view = pc::screen();
            B px, pal;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) px.push_back(one_pass::screen_pixel(view, x, y));
            for (int i = 0; i < 256; ++i)
                for (int c = 0; c < 3; ++c) pal.push_back(view.dac[i][c]);
            s.pictures.push_back(px);
            s.palettes.push_back(pal);
            return true;
        };
        ASSERT_EQ(play_pass(hooks), PassEnd::done);
        ASSERT_EQ(seen.ticks.size(), pictures.size() + 1) << "fli " << fli;
        for (size_t i = 1; i < seen.ticks.size(); ++i)
            EXPECT_GE(seen.ticks[i] - seen.ticks[i - 1], player.frame_delay) << "fli " << fli << " frame " << i + 1;
        for (size_t i = 0; i < seen.pictures.size(); ++i) {
            const flcmake::Picture& want = pictures[i % pictures.size()];
            EXPECT_EQ(seen.pictures[i], want.pixels) << "fli " << fli << " picture " << i + 1;
            B dac(768);
            for (size_t k = 0; k < 768; ++k) dac[k] = uint8_t(fli ? base::nearest_dac(want.palette[k]) : want.palette[k] >> 2);
            EXPECT_EQ(seen.palettes[i], dac) << "fli " << fli << " picture " << i + 1;
        }
    }
}

// The other decoders this machine has read the writer's files whole, and
// ffmpeg's colours and Pillow's indices are the pictures given (through
// flcframes --indexed, which the readers' helper compares against).
TEST(WriterReaders, OtherDecodersReadTheFilesWholeAndExact) {
    namespace fs = std::filesystem;
    const std::string readers = std::string(SOURCE_DIR) + "/tests/support/flic_readers.py";
    const std::string flcframes = std::string(BUILD_DIR) + "/tools/flcframes";
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3";
    if (!fs::exists(flcframes)) GTEST_SKIP() << "flcframes is not built";
    int read = 0;
    for (bool fli : {false, true}) {
        const std::string path = testing_support::write_file(fli ? "readers.fli" : "readers.flc",
                                                             make_file(fli, tempting_pictures()));
        const std::string expect = path + ".pictures";
        const auto taken = testing_support::run_shell(testing_support::shell_quoted(flcframes) + " " +
                                                      testing_support::shell_quoted(path) + " " +
                                                      testing_support::shell_quoted(expect) + " --indexed 2>&1");
        ASSERT_EQ(taken.status, 0) << taken.out;
        const auto checked = testing_support::run_shell(testing_support::shell_quoted(readers) + " " +
                                                        testing_support::shell_quoted(path) + " --expect " +
                                                        testing_support::shell_quoted(expect) + " 2>&1");
        ASSERT_EQ(checked.status, 0) << checked.out;
        std::istringstream lines(checked.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" absent") != std::string::npos) continue;
            ++read;
            EXPECT_NE(line.find("whole=yes"), std::string::npos) << path << ": " << line;
            // flxdec's colours are its own; its indices are not to be had
            if (line.rfind("flxdec", 0) != 0) {
                EXPECT_NE(line.find("exact=yes"), std::string::npos) << path << ": " << line;
            }
        }
    }
    if (read == 0) GTEST_SKIP() << "none of ffmpeg, Pillow and flxdec is installed";
}

} // namespace
