// The parts of the export tool that need no PC: the drift-free clock, the
// loop builder, and the GIF and WebP writers read back through their
// libraries' own decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdint>
#include <random>
#include <string>
#include <iterator>
#include <vector>

#include "export_readers.h"
#include "tools/export_timing.h"
#include "tools/gif_lzw.h"
#include "tools/gif_writer.h"
#include "tools/webp_writer.h"

using namespace flc;

namespace {

// ---- timing ----------------------------------------------------------------

std::vector<uint64_t> steps(ExactTime t, uint32_t ups, int n) {
    DriftFreeClock clock(t, ups);
    std::vector<uint64_t> out;
    for (int i = 0; i < n; ++i) out.push_back(clock.next());
    return out;
}

TEST(DriftFreeClock, WholeUnitsThatAddUpToTheExactTime) {
    FlcHeader fli;
    fli.id = FLI_ID;
    fli.speed = 3; // 3/70 s: 4.29 hundredths
    EXPECT_EQ(steps(file_picture_time(fli), 100, 7), (std::vector<uint64_t>{4, 5, 4, 4, 4, 5, 4}));
    FlcHeader flc;
    flc.id = FLC_ID;
    flc.speed = 15; // 1.5 hundredths, halves going up
    EXPECT_EQ(steps(file_picture_time(flc), 100, 4), (std::vector<uint64_t>{2, 1, 2, 1}));
    flc.speed = 40;
    EXPECT_EQ(steps(file_picture_time(flc), 1000, 3), (std::vector<uint64_t>{40, 40, 40}));
    // one tick is 54.925 ms
    EXPECT_EQ(steps(player_picture_time(1), 1000, 7), (std::vector<uint64_t>{55, 55, 55, 55, 55, 55, 54}));
    EXPECT_EQ(steps(player_picture_time(0), 100, 3), (std::vector<uint64_t>{0, 0, 0}));
}

TEST(DriftFreeClock, NeverMoreThanHalfAUnitFromTheExactTotal) {
    const ExactTime times[] = {{3, 70}, {1, 70}, {69, 70}, {7, 1000}, {1001, 1000}, {5 * 65536, 1193180}, {0, 1}};
    for (const ExactTime t : times)
        for (uint32_t ups : {100u, 1000u}) {
            SCOPED_TRACE(std::to_string(t.num) + "/" + std::to_string(t.den) + " in 1/" + std::to_string(ups));
            DriftFreeClock clock(t, ups);
            const double per = double(t.num) * ups / double(t.den);
            for (int i = 1; i <= 2000; ++i) {
                const uint64_t step = clock.next();
                ASSERT_TRUE(step == uint64_t(std::floor(per)) || step == uint64_t(std::ceil(per))) << i;
                ASSERT_LE(std::fabs(double(clock.total_units()) - per * i), 0.5 + 1e-9) << i;
            }
        }
}

TEST(DriftFreeClock, AMergedPictureTakesTheTimeOfAllItsPictures) {
    DriftFreeClock one({3, 70}, 100), merged({3, 70}, 100);
    uint64_t three = one.next() + one.next() + one.next();
    EXPECT_EQ(merged.next(3), three);
    EXPECT_EQ(merged.next(), one.next());
    // the largest speed over a long pass does not overflow
    DriftFreeClock big({0xFFFFFFFFu, 1000}, 1000);
    EXPECT_EQ(big.next(1000000), 4294967295000000ull);
}

// ---- loop builder ----------------------------------------------------------

// A picture per letter: 4 pixels of index (letter - 'A') through a palette
// in which every entry has its own colour.
std::vector<uint8_t> grey_palette() {
    std::vector<uint8_t> dac(768);
    for (int i = 0; i < 768; ++i) dac[i] = uint8_t((i / 3 + (i % 3) * 17) & 63);
    return dac;
}

struct LoopCase {
    std::string pictures;
    std::string frames; // letter and count of each emitted frame, e.g. "A2B1"
    bool ring;
};
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.pictures; }

class LoopBuilderCases : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LoopBuilderCases, MergesRepeatsAndLeavesOutTheRingFrame) {
    const LoopCase& c = GetParam();
    const std::vector<uint8_t> dac = grey_palette();
    std::string got;
    LoopBuilder loop([&](const LoopBuilder::Picture& p, uint64_t count) {
        got += char('A' + p.indices[0]);
        got += std::to_string(count);
        return true;
    });
    for (char letter : c.pictures) {
        std::vector<uint8_t> px(4, uint8_t(letter - 'A'));
        ASSERT_TRUE(loop.add(px.data(), dac.data(), px.size()));
    }
    ASSERT_TRUE(loop.finish());
    EXPECT_EQ(got, c.frames);
    EXPECT_EQ(loop.ring_left_out(), c.ring);
    EXPECT_EQ(loop.pictures(), c.pictures.size());
}

INSTANTIATE_TEST_SUITE_P(Passes, LoopBuilderCases,
                         ::testing::Values(LoopCase{"ABCA", "A1B1C1", true}, LoopCase{"ABC", "A1B1C1", false},
                                           LoopCase{"AABBBCA", "A2B3C1", true}, LoopCase{"ABAA", "A1B1A1", true},
                                           LoopCase{"AA", "A1", true}, LoopCase{"A", "A1", false},
                                           LoopCase{"ABBA", "A1B2", true}, LoopCase{"", "", false}));

TEST(LoopBuilder, PicturesAreComparedByTheColoursTheyShow) {
    std::vector<uint8_t> dac = grey_palette();
    // entry 9 gets the colour of entry 1: index 9 now looks like index 1
    std::vector<uint8_t> twin = dac;
    for (int c = 0; c < 3; ++c) twin[27 + c] = dac[3 + c];
    // entry 1 changed: index 1 looks different through this palette
    std::vector<uint8_t> changed = dac;
    changed[3] ^= 1;

    LoopBuilder::Picture a{std::vector<uint8_t>(4, 1), dac};
    std::vector<uint8_t> nines(4, 9), ones(4, 1);
    EXPECT_TRUE(looks_the_same(a, nines.data(), twin.data(), 4));
    EXPECT_FALSE(looks_the_same(a, nines.data(), dac.data(), 4));
    EXPECT_FALSE(looks_the_same(a, ones.data(), changed.data(), 4));
    // a change to an entry no pixel uses shows nothing
    std::vector<uint8_t> unused = dac;
    unused[3 * 200] ^= 1;
    EXPECT_TRUE(looks_the_same(a, ones.data(), unused.data(), 4));
    // bits above the DAC's six do not count
    std::vector<uint8_t> high = dac;
    high[3] |= 0x40;
    EXPECT_TRUE(looks_the_same(a, ones.data(), high.data(), 4));
}

// ---- writers ---------------------------------------------------------------

struct Picture {
    std::vector<uint8_t> indices, dac;
};

std::vector<uint8_t> rgb_of(const Picture& p, int scale, int w) {
    const int h = int(p.indices.size()) / w;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h * scale; ++y)
        for (int x = 0; x < w * scale; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint8_t six = p.dac[3 * p.indices[size_t(y / scale) * size_t(w) + size_t(x / scale)] + c] & 63;
                rgb.push_back(uint8_t(six << 2 | six >> 4));
            }
    return rgb;
}

// 24 x 16 pictures: random noise, then a few pixels changed at the corners
// of a large rectangle (transparency pays), then a whole new palette (a
// local colour table), then the first palette again (none).
std::vector<Picture> sample_pictures() {
    const int w = 24, h = 16;
    std::mt19937 random(7);
    Picture first;
    first.dac = grey_palette();
    for (int i = 0; i < w * h; ++i) first.indices.push_back(uint8_t(random() % 200));
    Picture corners = first;
    corners.indices[size_t(2 * w + 3)] = 250;
    corners.indices[size_t(13 * w + 20)] = 251;
    Picture recoloured = corners;
    for (size_t i = 0; i < 768; ++i) recoloured.dac[i] = uint8_t(63 - first.dac[i]);
    Picture back = recoloured;
    back.dac = first.dac;
    back.indices[0] = 199;
    return {first, corners, recoloured, back};
}

std::vector<uint8_t> write_gif(const std::vector<Picture>& pictures, const std::vector<uint16_t>& delays, int scale) {
    std::vector<uint8_t> bytes;
    GifWriter gif(24, 16, [&](const uint8_t* b, size_t n) {
        bytes.insert(bytes.end(), b, b + n);
        return true;
    }, scale);
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_TRUE(gif.add_frame(pictures[i].indices.data(), pictures[i].dac.data(), delays[i]));
    EXPECT_TRUE(gif.finish());
    return bytes;
}

TEST(GifWriter, EveryFrameDecodesToItsPictureWithItsDelayLoopingForEver) {
    const std::vector<Picture> pictures = sample_pictures();
    const std::vector<uint16_t> delays = {4, 5, 2, 65535};
    for (int scale : {1, 3}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const export_readers::Animation a = export_readers::read_gif(write_gif(pictures, delays, scale));
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.width, 24 * scale);
        EXPECT_EQ(a.height, 16 * scale);
        EXPECT_EQ(a.loop_count, 0);
        ASSERT_EQ(a.frames.size(), pictures.size());
        for (size_t i = 0; i < pictures.size(); ++i) {
            EXPECT_EQ(a.frames[i].rgb, rgb_of(pictures[i], scale, 24)) << "frame " << i;
            EXPECT_EQ(a.frames[i].delay, delays[i]) << "frame " << i;
        }
        // the corners' frame: the rectangle around the two changed pixels,
        // the rest of it transparent
        const export_readers::Frame& corners = a.frames[1];
        EXPECT_EQ(corners.left, 3 * scale);
        EXPECT_EQ(corners.top, 2 * scale);
        EXPECT_EQ(corners.width, 18 * scale);
        EXPECT_EQ(corners.height, 12 * scale);
        EXPECT_NE(corners.transparent, -1);
        EXPECT_FALSE(corners.local_colors);
        // every pixel changes colour: the whole picture, opaque, its own colours
        EXPECT_EQ(a.frames[2].width, 24 * scale);
        EXPECT_EQ(a.frames[2].transparent, -1);
        EXPECT_TRUE(a.frames[2].local_colors);
        // the first palette again: the global colours, one pixel
        EXPECT_FALSE(a.frames[3].local_colors);
    }
}

TEST(GifWriter, FramesThatFillTheCodeTableDecodeToTheirPictures) {
    // 24 x 16 is too small to fill the table; scaled by 8 to 192 x 128,
    // with every pixel new, each frame fills it
    std::vector<Picture> pictures = sample_pictures();
    std::mt19937 random(3);
    for (Picture& p : pictures)
        for (uint8_t& i : p.indices) i = uint8_t(random());
    const export_readers::Animation a = export_readers::read_gif(write_gif(pictures, {2, 3, 4, 5}, 8));
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.frames.size(), pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(a.frames[i].rgb, rgb_of(pictures[i], 8, 24)) << "frame " << i;
}

TEST(GifWriter, AFrameThatChangesNothingStillCarriesItsDelay) {
    const std::vector<Picture> pictures = sample_pictures();
    const export_readers::Animation a =
        export_readers::read_gif(write_gif({pictures[0], pictures[0]}, {3, 9}, 1));
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.frames.size(), 2u);
    EXPECT_EQ(a.frames[1].rgb, a.frames[0].rgb);
    EXPECT_EQ(a.frames[1].delay, 9u);
    EXPECT_EQ(a.frames[1].width * a.frames[1].height, 1);
}

// ---- LZW ---------------------------------------------------------------------

// The image data giflib's own coder writes for `pixels` (w x h, one line
// at a time), cut out of the stream around it.
std::vector<uint8_t> giflib_codes(const std::vector<uint8_t>& pixels, int w, int h) {
    std::vector<uint8_t> stream;
    int error = 0;
    GifFileType* gif = EGifOpen(&stream, [](GifFileType* g, const GifByteType* b, int n) {
        auto* out = static_cast<std::vector<uint8_t>*>(g->UserData);
        out->insert(out->end(), b, b + n);
        return n;
    }, &error);
    EXPECT_NE(gif, nullptr);
    GifColorType colors[256] = {};
    ColorMapObject* map = GifMakeMapObject(256, colors);
    EXPECT_EQ(EGifPutScreenDesc(gif, w, h, 8, 0, map), GIF_OK);
    EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr), GIF_OK);
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(EGifPutLine(gif, const_cast<uint8_t*>(&pixels[size_t(y) * size_t(w)]), w), GIF_OK);
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    GifFreeMapObject(map);
    const size_t head = 6 + 7 + 768 + 10; // signature, screen, colours, image descriptor
    return {stream.begin() + std::ptrdiff_t(head), stream.end() - 1}; // less the trailer
}

// Our codes for the pixels, in a stream of their own read back by giflib.
std::vector<uint8_t> decoded_codes(const std::vector<uint8_t>& codes, int w, int h) {
    const uint8_t screen[] = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
                              0xF7, 0, 0};
    // reserved whole first: GCC 12 misreads growing a vector made from a list
    std::vector<uint8_t> stream;
    stream.reserve(sizeof screen + 768 + 10 + codes.size() + 1);
    stream.insert(stream.end(), std::begin(screen), std::end(screen));
    stream.insert(stream.end(), 768, uint8_t(0));
    stream.insert(stream.end(), {0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0});
    stream.insert(stream.end(), codes.begin(), codes.end());
    stream.push_back(0x3B);
    export_readers::detail::Memory memory{&stream};
    int error = 0;
    GifFileType* gif = DGifOpen(&memory, export_readers::detail::read_memory, &error);
    std::vector<uint8_t> out;
    if (!gif) return out;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1)
        out.assign(gif->SavedImages[0].RasterBits, gif->SavedImages[0].RasterBits + size_t(w) * size_t(h));
    DGifCloseFile(gif, &error);
    return out;
}

TEST(GifLzw, CodesWhatGiflibReadsBackAndNoMoreThanItsOwnCoderWrites) {
    std::mt19937 random(11);
    struct Case {
        const char* name;
        int w, h;
        std::function<uint8_t(int, int)> pixel;
    };
    const std::vector<Case> cases = {
        {"one pixel", 1, 1, [](int, int) { return uint8_t(7); }},
        {"one colour (few long codes)", 640, 480, [](int, int) { return uint8_t(200); }},
        {"every colour in turn", 256, 3, [](int x, int) { return uint8_t(x); }},
        // far more strings than 4095 codes: the table fills and is cleared, often
        {"noise", 320, 200, [&](int, int) { return uint8_t(random()); }},
        {"noise of 4 colours", 199, 101, [&](int, int) { return uint8_t(random() % 4); }},
        {"stripes", 333, 77, [](int x, int y) { return uint8_t((x / 5 + y / 3) % 17); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pixels;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) pixels.push_back(c.pixel(x, y));
        std::vector<uint8_t> codes;
        GifLzw lzw(codes);
        // fed in uneven pieces: where the caller cuts the pixels does not matter
        for (size_t at = 0; at < pixels.size();) {
            const size_t n = std::min(pixels.size() - at, size_t(1 + random() % 700));
            lzw.add(&pixels[at], n);
            at += n;
        }
        lzw.finish();
        EXPECT_EQ(decoded_codes(codes, c.w, c.h), pixels);
        EXPECT_LE(codes.size(), giflib_codes(pixels, c.w, c.h).size());
    }
}

// A pixel that may take either of two values takes one of them, and the
// choice makes the codes no longer than the preferred values alone.  (Not
// always than the other values alone: the writer codes those too
// where they may win.)
TEST(GifLzw, APixelOfTwoValuesTakesOneAndTheCodesAreNoLonger) {
    std::mt19937 random(5);
    const int w = 160, h = 90;
    std::vector<uint8_t> primary, other;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t own = uint8_t((x / 7 + y / 4) % 9);
            // most pixels unchanged: either the transparent 255 or their own
            const bool choice = random() % 4 != 0;
            primary.push_back(choice ? 255 : own);
            other.push_back(own);
        }
    std::vector<uint8_t> chosen_codes, primary_codes;
    GifLzw chooser(chosen_codes), primary_only(primary_codes);
    chooser.add_choosing(primary.data(), other.data(), primary.size());
    primary_only.add(primary.data(), primary.size());
    chooser.finish(), primary_only.finish();
    const std::vector<uint8_t> decoded = decoded_codes(chosen_codes, w, h);
    ASSERT_EQ(decoded.size(), primary.size());
    for (size_t i = 0; i < decoded.size(); ++i)
        ASSERT_TRUE(decoded[i] == primary[i] || decoded[i] == other[i]) << i;
    EXPECT_LE(chosen_codes.size(), primary_codes.size());
}

TEST(GifWriter, AFailedWriteIsReportedAndNothingMoreIsWritten) {
    const std::vector<Picture> pictures = sample_pictures();
    size_t calls = 0;
    GifWriter gif(24, 16, [&](const uint8_t*, size_t) { return ++calls < 3; });
    bool ok = true;
    for (const Picture& p : pictures) ok = gif.add_frame(p.indices.data(), p.dac.data(), 5) && ok;
    EXPECT_FALSE(ok);
    EXPECT_FALSE(gif.finish());
    EXPECT_EQ(calls, 3u);
    // a GIF needs one frame
    GifWriter empty(24, 16, [](const uint8_t*, size_t) { return true; });
    EXPECT_FALSE(empty.finish());
}

TEST(WebpWriter, EveryFrameDecodesToItsPictureWithItsDelayLoopingForEver) {
    const std::vector<Picture> pictures = sample_pictures();
    const std::vector<uint32_t> delays = {1, 43, 42, 100000};
    for (int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        std::vector<uint8_t> bytes;
        WebpWriter webp(24, 16, [&](const uint8_t* b, size_t n) {
            bytes.insert(bytes.end(), b, b + n);
            return true;
        }, scale, 0);
        for (size_t i = 0; i < pictures.size(); ++i)
            ASSERT_TRUE(webp.add_frame(pictures[i].indices.data(), pictures[i].dac.data(), delays[i])) << webp.error();
        ASSERT_TRUE(webp.finish()) << webp.error();
        const export_readers::Animation a = export_readers::read_webp(bytes);
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.width, 24 * scale);
        EXPECT_EQ(a.loop_count, 0);
        ASSERT_EQ(a.frames.size(), pictures.size());
        for (size_t i = 0; i < pictures.size(); ++i) {
            EXPECT_EQ(a.frames[i].rgb, rgb_of(pictures[i], scale, 24)) << "frame " << i;
            EXPECT_EQ(a.frames[i].delay, delays[i]) << "frame " << i;
        }
    }
}

// The encoder would make one frame a still picture, without delay or loop
// count: it stays an animation of one frame, as the GIF does.
TEST(WebpWriter, OnePictureIsStillAnAnimationWithItsDelayAndLoop) {
    const Picture p = sample_pictures()[0];
    std::vector<uint8_t> bytes;
    WebpWriter webp(24, 16, [&](const uint8_t* b, size_t n) {
        bytes.insert(bytes.end(), b, b + n);
        return true;
    }, 2, 0);
    ASSERT_TRUE(webp.add_frame(p.indices.data(), p.dac.data(), 1234)) << webp.error();
    ASSERT_TRUE(webp.finish()) << webp.error();
    const WebPData data{bytes.data(), bytes.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    ASSERT_NE(demux, nullptr);
    EXPECT_NE(WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG, 0u);
    EXPECT_EQ(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT), 1u);
    EXPECT_EQ(WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT), 0u);
    WebPIterator frame;
    ASSERT_TRUE(WebPDemuxGetFrame(demux, 1, &frame));
    EXPECT_EQ(frame.duration, 1234);
    WebPDemuxReleaseIterator(&frame);
    WebPDemuxDelete(demux);
    const export_readers::Animation a = export_readers::read_webp(bytes);
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.frames.size(), 1u);
    EXPECT_EQ(a.frames[0].rgb, rgb_of(p, 2, 24));
}

TEST(WebpWriter, RefusesAFrameWithoutTimeAndReportsAFailedWrite) {
    const Picture p = sample_pictures()[0];
    WebpWriter zero(24, 16, [](const uint8_t*, size_t) { return true; });
    EXPECT_FALSE(zero.add_frame(p.indices.data(), p.dac.data(), 0));
    EXPECT_FALSE(zero.finish());
    WebpWriter full(24, 16, [](const uint8_t*, size_t) { return false; });
    ASSERT_TRUE(full.add_frame(p.indices.data(), p.dac.data(), 10));
    EXPECT_FALSE(full.finish());
}

} // namespace
