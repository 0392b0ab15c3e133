// flcmake's readers against files built to hurt them: headers that claim
// more than the file holds, frames of no size, files cut short; and the
// tool's own edges: a reader that leaves its pipe, names that would retitle
// the terminal, the option forms.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tools/flcmake_input.h"
#include "tools/png_io.h"
#include "tools/png_palette.h"

namespace fs = std::filesystem;

namespace {

const std::string tools_dir = std::string(BUILD_DIR) + "/tools/";

using testing_support::ToolRun;

ToolRun run_flcmake(const std::vector<std::string>& args, const std::string& before = "") {
    return testing_support::run_tool(tools_dir + "flcmake", args, before);
}

// ---- GIFs by hand: the fields as an attacker sets them ------------------------

void u16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// A screen of w x h with a global table of black and white.
std::vector<uint8_t> gif_screen(unsigned w, unsigned h) {
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a'};
    u16(g, w);
    u16(g, h);
    g.insert(g.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});
    return g;
}

// A frame of w x h at (x, y) whose data is one pixel of colour 0 (clear,
// 0, end in 3-bit codes); `delay` in hundredths.
void gif_frame(std::vector<uint8_t>& g, unsigned x, unsigned y, unsigned w, unsigned h, unsigned delay = 4) {
    g.insert(g.end(), {0x21, 0xF9, 4, 0});
    u16(g, delay);
    g.insert(g.end(), {0, 0, 0x2C});
    u16(g, x);
    u16(g, y);
    u16(g, w);
    u16(g, h);
    g.insert(g.end(), {0, 2, 2, 0x44, 0x01, 0});
}

struct Attack {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
};

std::vector<Attack> gif_attacks() {
    std::vector<Attack> a;
    a.push_back({"six bytes", {'G', 'I', 'F', '8', '9', 'a'}, "cannot read the GIF picture"});
    std::vector<uint8_t> g = gif_screen(0, 8);
    gif_frame(g, 0, 0, 1, 1);
    g.push_back(';');
    a.push_back({"a screen of width 0", g, "holds no picture"});
    g = gif_screen(65535, 65535);
    gif_frame(g, 0, 0, 1, 1);
    g.push_back(';');
    a.push_back({"65535 x 65535 in a few bytes", g, "asks for 8589672451 pixels of pictures from 43 bytes"});
    g = gif_screen(16384, 16384);
    gif_frame(g, 0, 0, 1, 1);
    g.push_back(';');
    a.push_back({"16384 x 16384 in a few bytes", g, "asks for 536870913 pixels"});
    g = gif_screen(2000, 2000);
    for (unsigned i = 0; i < 3000; ++i) gif_frame(g, i % 2000, i / 2000, 1, 1);
    g.push_back(';');
    a.push_back({"3000 one-pixel frames on 2000 x 2000", g, "asks for 12004003000 pixels"});
    g = gif_screen(8, 8);
    gif_frame(g, 0, 0, 8, 8);
    g.resize(g.size() - 4);  // the frame's data cut short
    a.push_back({"cut short in a frame", g, "cannot read the GIF picture"});
    g = gif_screen(8, 8);
    g[10] = 0;  // no global table, and the frame has none
    g.resize(13);
    gif_frame(g, 0, 0, 1, 1);
    a.push_back({"no colour table", g, "frame 1 has no colour table"});
    return a;
}

TEST(FlcMakeReaders, HostileGifsAreRefusedWithTheirReason) {
    for (const Attack& attack : gif_attacks()) {
        SCOPED_TRACE(attack.name);
        flcmake::Input input;
        std::string why;
        EXPECT_FALSE(flcmake::read_gif_bytes("x.gif", attack.bytes, input, why));
        EXPECT_NE(why.find(attack.message), std::string::npos) << why;
        EXPECT_EQ(input.held_pixels, 0u) << "no picture is held from a refused header";
    }
}

TEST(FlcMakeReaders, AFrameOfNoPixelsShowsTheScreenAsItIs) {
    std::vector<uint8_t> g = gif_screen(8, 8);
    g.insert(g.end(), {0x2C, 0, 0, 0, 0, 0, 0, 8, 0, 0, 2, 2, 0x44, 0x01, 0});
    g.push_back(';');
    flcmake::Input input;
    std::string why;
    ASSERT_TRUE(flcmake::read_gif_bytes("w0.gif", g, input, why)) << why;
    ASSERT_EQ(input.pictures.size(), 1u);
    EXPECT_EQ(input.pictures[0].pixels, std::vector<uint8_t>(64, input.pictures[0].pixels[0]));
}

// Rows of an interlaced frame come in four passes; each lands on its row.
TEST(FlcMakeReaders, InterlacedFramesComposeRowByRow) {
    const int w = 3, h = 11;
    std::vector<uint8_t> bytes;
    int error = 0;
    GifFileType* out = EGifOpen(
        &bytes,
        [](GifFileType* f, const GifByteType* b, int n) {
            auto* v = static_cast<std::vector<uint8_t>*>(f->UserData);
            v->insert(v->end(), b, b + n);
            return n;
        },
        &error);
    ASSERT_NE(out, nullptr);
    std::vector<GifColorType> colours(16);
    for (int i = 0; i < 16; ++i) colours[size_t(i)] = {uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i)};
    ColorMapObject* map = GifMakeMapObject(16, colours.data());
    EGifSetGifVersion(out, true);
    ASSERT_EQ(EGifPutScreenDesc(out, w, h, 4, 0, map), GIF_OK);
    ASSERT_EQ(EGifPutImageDesc(out, 0, 0, w, h, true, nullptr), GIF_OK);
    static const int first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = first[pass]; y < h; y += step[pass]) {
            std::vector<GifPixelType> row(w, GifPixelType(y));
            ASSERT_EQ(EGifPutLine(out, row.data(), w), GIF_OK);
        }
    ASSERT_EQ(EGifCloseFile(out, &error), GIF_OK);
    GifFreeMapObject(map);

    flcmake::Input input;
    std::string why;
    ASSERT_TRUE(flcmake::read_gif_bytes("interlaced.gif", bytes, input, why)) << why;
    ASSERT_EQ(input.pictures.size(), 1u);
    const flcmake::Picture& p = input.pictures[0];
    for (int y = 0; y < h; ++y) {
        const uint8_t index = p.pixels[size_t(y * w)];
        EXPECT_EQ(p.palette[3 * index], uint8_t(y * 16)) << "row " << y;
        EXPECT_EQ(p.palette[3 * index + 1], uint8_t(255 - y * 16)) << "row " << y;
    }
}

// ---- PNG and WebP headers ---------------------------------------------------------

// A PNG of one pixel whose header then claims w x h.
std::vector<uint8_t> png_claiming(const std::string& dir, uint32_t w, uint32_t h) {
    const std::string path = dir + "/one.png";
    EXPECT_TRUE(write_png_palette(path, 1, 1, {0}, std::vector<uint8_t>(768, 0)));
    std::vector<uint8_t> png = testing_support::read_file(path);
    for (int i = 0; i < 4; ++i) {
        png[16 + size_t(i)] = uint8_t(w >> (24 - 8 * i));
        png[20 + size_t(i)] = uint8_t(h >> (24 - 8 * i));
    }
    // the header's check sum, so that the claim is read as made
    const uint32_t crc = uint32_t(crc32(0, png.data() + 12, 17));
    for (int i = 0; i < 4; ++i) png[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    return png;
}

// A WebP animation of one 1 x 1 frame on a canvas of w x h, as its header
// claims it: VP8X, ANIM, one ANMF around a lossless picture.
std::vector<uint8_t> webp_claiming(uint32_t w, uint32_t h, int frames = 1) {
    const uint8_t pixel[4] = {10, 20, 30, 255};
    uint8_t* encoded = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(pixel, 1, 1, 4, &encoded);
    EXPECT_GT(size, 20u);
    const std::vector<uint8_t> vp8l(encoded + 12, encoded + size);  // its VP8L chunk
    WebPFree(encoded);
    auto u24 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 3; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    auto u32 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    std::vector<uint8_t> body = {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0x02, 0, 0, 0};
    u24(body, w - 1);
    u24(body, h - 1);
    body.insert(body.end(), {'A', 'N', 'I', 'M', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (int f = 0; f < frames; ++f) {
        body.insert(body.end(), {'A', 'N', 'M', 'F'});
        u32(body, uint32_t(16 + vp8l.size()));
        u24(body, 0);
        u24(body, 0);
        u24(body, 0);
        u24(body, 0);
        u24(body, 100);
        body.push_back(0);
        body.insert(body.end(), vp8l.begin(), vp8l.end());
        if (vp8l.size() % 2) body.push_back(0);
    }
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    u32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

TEST(FlcMakeReaders, HeadersClaimingTooMuchAreRefusedBeforeTheWork) {
    const std::string dir = testing_support::temp_dir();
    struct Case {
        const char* name;
        bool png;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        {"a PNG wider than a FLIC", true, png_claiming(dir, 70000, 1), "is 70000 x 1; a FLIC picture is at most"},
        {"a PNG of 65535 x 65535", true, png_claiming(dir, 65535, 65535), "asks for 4294836225 pixels"},
        {"a WebP canvas of 65535 x 65535", false, webp_claiming(65535, 65535), "asks for 4294836225 pixels"},
        {"a WebP of 9000 frames on 1024 x 1024", false, webp_claiming(1024, 1024, 9000), "asks for 9437184000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flcmake::Input input;
        std::string why;
        const bool read = c.png ? flcmake::read_png_bytes("x", c.bytes, input, why)
                                : flcmake::read_webp_bytes("x", c.bytes, input, why);
        EXPECT_FALSE(read);
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
    }
    // the same WebP within what its size pays for is read
    flcmake::Input input;
    std::string why;
    EXPECT_TRUE(flcmake::read_webp_bytes("x", webp_claiming(64, 32, 2), input, why)) << why;
    EXPECT_EQ(input.pictures.size(), 2u);
    EXPECT_EQ(input.width, 64);
}

// ---- the tool ------------------------------------------------------------------------

TEST(FlcMakeTool, AReaderThatLeavesIsAWriteError) {
    const std::string dir = testing_support::temp_dir();
    const std::string picture = dir + "/big.png", fifo = dir + "/pipe.flc";
    std::vector<uint8_t> noise(640 * 400);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((i * 2654435761u) >> 13);
    ASSERT_TRUE(write_png_palette(picture, 640, 400, noise, std::vector<uint8_t>(768, 7)));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // the reader takes one byte and goes
    const ToolRun r =
        run_flcmake({fifo, picture}, "(head -c 1 " + testing_support::shell_quoted(fifo) + " >/dev/null &) ; ");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("flcmake: cannot write " + fifo + ": Broken pipe"), std::string::npos) << r.err;
}

TEST(FlcMakeTool, NamesAreShownEscaped) {
    const std::string dir = testing_support::temp_dir();
    const std::string hostile = dir + "/\x1b]2;owned\a\x1b[31mx.png";
    const ToolRun r = run_flcmake({dir + "/out.flc", hostile});
    EXPECT_EQ(r.code, 10);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "no escape reaches the terminal";
    EXPECT_NE(r.err.find("\\e]2;owned\\a\\e[31mx.png"), std::string::npos) << r.err;
    // the line on standard output into a pipe keeps the name as it is
    const std::string picture = dir + "/p.png", out = dir + "/\x1b[31mout.flc";
    ASSERT_TRUE(write_png_palette(picture, 2, 2, {0, 1, 1, 0}, std::vector<uint8_t>(768, 5)));
    const ToolRun made = run_flcmake({out, picture});
    EXPECT_EQ(made.code, 0) << made.err;
    EXPECT_NE(made.out.find("written to " + out), std::string::npos) << made.out;
}

TEST(FlcMakeTool, OptionFormsAndTheirEnd) {
    const std::string dir = testing_support::temp_dir();
    ASSERT_TRUE(write_png_palette(dir + "/-a.png", 4, 2, std::vector<uint8_t>(8, 1), std::vector<uint8_t>(768, 3)));
    const std::string out = dir + "/out.flc";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string said;  // on standard output, or standard error when it fails
    };
    const Case cases[] = {
        {{"--speed", "9", out, "--", dir + "/-a.png"}, 0, "9 ms a frame"},
        {{out, "--ms=12", "--", dir + "/-a.png"}, 0, "12 ms a frame"},
        {{out, "--no-ring", "--speed"}, 2, "--speed: needs a value"},
        {{out, dir + "/-a.png", "-x"}, 2, "-x: no such option"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolRun r = run_flcmake(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE((c.code ? r.err : r.out).find(c.said), std::string::npos) << r.out << r.err;
    }
}

}  // namespace
