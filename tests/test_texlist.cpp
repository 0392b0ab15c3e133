// texlist as a script runs it: the listing of texsample's file and of small
// files that each hold one thing the scan must tell, the verdict and the
// exit code, and a file that is no texture file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "tex_fixtures.h"
#include "tools/sample_animation.h"

namespace {

using namespace tex_fixtures;
using testing_support::run_shell;
using testing_support::shell_quoted;

std::string texlist() { return std::string(BUILD_DIR) + "/tools/texlist"; }

struct Listed {
    int code;
    std::string out;
};

Listed list(const std::string& args) {
    auto r = run_shell(texlist() + " " + args + " 2>&1");
    return {testing_support::exit_code(r.status), r.out};
}

Listed list_bytes(const Bytes& bytes, bool json = true) {
    const std::string path = testing_support::write_file("list.tex", bytes);
    return list((json ? "--json " : "") + shell_quoted(path));
}

// A file whose header sizes agree with its length.
Bytes sound(TexFile f) {
    put_be32(f.bytes, 4, uint32_t(f.bytes.size() - 8));
    put_be32(f.bytes, 16, uint32_t(f.bytes.size() - 20));
    return f.bytes;
}

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST(Texlist, ListsTexsamplesFile) {
    const Listed l = list(shell_quoted(std::string(BUILD_DIR) + "/sample.tex"));
    EXPECT_EQ(l.code, 0) << l.out;
    EXPECT_TRUE(has(l.out, "header: outer size 704 (agrees), inner size 692 (agrees)")) << l.out;
    EXPECT_TRUE(has(l.out, "texture chunk at 20: version 4.0, chunk_size 208 (agrees), name \"granite\"")) << l.out;
    EXPECT_TRUE(has(l.out, "texture chunk at 279: version 3.0, chunk_size 182 (agrees), name \"oak\"")) << l.out;
    EXPECT_TRUE(has(l.out, "texture chunk at 504: version \"2\" (another version")) << l.out;
    EXPECT_TRUE(has(l.out, "DESC chunk at 236: desc_size 35, marker at 263: the rule says 35 (agrees)")) << l.out;
    EXPECT_TRUE(has(l.out, "verdict: sound")) << l.out;
}

// Each version places the name where its fixed block ends; a name of 0, 4
// and 5 characters has a field of 2, 6 and 6 bytes, and chunk_size agrees.
TEST(Texlist, VersionsAndNameLengths) {
    struct Case {
        uint8_t version;
        std::string name;
        const char* version_json;
        uint32_t chunk_size;
    } cases[] = {
        {'4', "", "\"4.0\"", 202}, {'4', "rock", "\"4.0\"", 206}, {'4', "stone", "\"4.0\"", 206},
        {'3', "rock", "\"3.0\"", 184}, {'2', "stone", "\"other\"", 166}, {0x00, "", "\"other\"", 162},
    };
    for (const Case& c : cases) {
        Bytes b = sound(TexFile{}.header().texture(c.version, c.name).desc("x"));
        // the DESC chunk right after the chunk's name field
        const size_t desc_at = 20 + 4 + name_offset_for(c.version) + name_field(c.name).size();
        put_be32(b, desc_at + 4, 1 + 3 + 13);
        const Listed l = list_bytes(b);
        SCOPED_TRACE(c.name + " v" + std::to_string(c.version));
        EXPECT_EQ(l.code, 0) << l.out;
        EXPECT_TRUE(has(l.out, std::string("\"version\": ") + c.version_json)) << l.out;
        EXPECT_TRUE(has(l.out, "\"chunk_size\": " + std::to_string(c.chunk_size) + ", \"chunk_size_expected\": " +
                                   std::to_string(c.chunk_size) + ", \"chunk_size_agrees\": true"))
            << l.out;
        EXPECT_TRUE(has(l.out, "\"name\": \"" + c.name + "\", \"name_length\": " + std::to_string(c.name.size())))
            << l.out;
        EXPECT_TRUE(has(l.out, "{\"offset\": " + std::to_string(desc_at) + ", \"size_cut\": false")) << l.out;
    }
}

TEST(Texlist, DescWhoseDataBeginsWithTheMarker) {
    TexFile f;
    f.header().texture('4', "rock");
    const size_t desc_at = f.bytes.size();
    f.desc("");
    Bytes b = sound(f);
    put_be32(b, desc_at + 4, 16);
    const Listed l = list_bytes(b);
    EXPECT_EQ(l.code, 0) << l.out;
    EXPECT_TRUE(has(l.out, "\"desc_size\": 16, \"marker\": " + std::to_string(desc_at + 8) +
                               ", \"desc_size_expected\": 16, \"desc_size_agrees\": true"))
        << l.out;
}

// Every size that disagrees is named in the verdict, with its place.
TEST(Texlist, SizesThatLie) {
    TexFile f;
    f.header().texture('4', "granite");
    const size_t second = f.bytes.size();
    f.texture('3', "oak");
    const size_t desc_at = f.bytes.size();
    f.desc("no marker here", false, 4);
    Bytes b = sound(f);
    put_be32(b, 4, 12345);             // outer size
    put_be32(b, second + 4, 999);      // chunk_size of the second chunk
    const Listed l = list_bytes(b, false);
    EXPECT_EQ(l.code, 1) << l.out;
    EXPECT_TRUE(has(l.out, "outer size 12345 (the length says " + std::to_string(b.size() - 8) + ")")) << l.out;
    EXPECT_TRUE(has(l.out, "chunk_size 999 (its name field says 182)")) << l.out;
    EXPECT_TRUE(has(l.out, "no marker before the end: the rule says length - 36 = " + std::to_string(b.size() - 36)))
        << l.out;
    EXPECT_TRUE(has(l.out, "verdict: sizes that lie: the outer size (at 4); the chunk_size of the texture chunk at " +
                               std::to_string(second) + "; the desc_size of the DESC chunk at " +
                               std::to_string(desc_at)))
        << l.out;
}

TEST(Texlist, ChunksCutOffByTheEnd) {
    Bytes name_cut = TexFile{}.header().texture('4', "granite").bytes;
    name_cut.resize(name_cut.size() - 4);
    const Listed a = list_bytes(sound(TexFile{name_cut}), false);
    EXPECT_EQ(a.code, 1) << a.out;
    EXPECT_TRUE(has(a.out, "(3 of 7 characters, cut off)")) << a.out;
    Bytes one_cut = TexFile{}.header().texture('4', "a").bytes;
    one_cut.resize(one_cut.size() - 1);
    const Listed one = list_bytes(sound(TexFile{one_cut}), false);
    EXPECT_TRUE(has(one.out, "(0 of 1 character, cut off)")) << one.out;

    Bytes before_name = TexFile{}.header().texture('3', "oak").bytes;
    before_name.resize(20 + 4 + 100);
    const Listed b = list_bytes(sound(TexFile{before_name}), false);
    EXPECT_EQ(b.code, 1) << b.out;
    EXPECT_TRUE(has(b.out, "texture chunk at 20: version 3.0, cut off before its name")) << b.out;
}

// Stored names are code page 437: shown as UTF-8, a control code escaped in
// the JSON document; an automatic path is told with its base name.
TEST(Texlist, NamesFromCodePage437) {
    const Listed l = list_bytes(sound(TexFile{}
                                          .header()
                                          .texture('4', "caf\x82\x01")
                                          .texture('4', "c:\\vorlane\\textures\\stone.vrt")));
    EXPECT_EQ(l.code, 0) << l.out;
    EXPECT_TRUE(has(l.out, "\"name\": \"caf\xC3\xA9\\u0001\"")) << l.out;
    EXPECT_TRUE(has(l.out, "\"automatic_path\": true, \"base_name\": \"stone\"")) << l.out;
}

TEST(Texlist, NoTextureChunkIsNotATextureFile) {
    const Listed l = list_bytes(sound(TexFile{}.header().desc("just a description")), false);
    EXPECT_EQ(l.code, 10) << l.out;
    EXPECT_TRUE(has(l.out, "no texture chunk found: not a texture file?")) << l.out;
}

TEST(Texlist, OneByteIsSaidInTheSingular) {
    const Listed l = list_bytes(Bytes{'T'}, false);
    EXPECT_EQ(l.code, 10) << l.out;
    EXPECT_TRUE(has(l.out, "list.tex: 1 byte\n")) << l.out;
}

// An animation: whatever its pixels spell, its header's sizes give it away.
TEST(Texlist, SampleAnimationAsInput) {
    Bytes flc = make_sample_animation(64, 40, 8);
    const Listed plain = list_bytes(flc, false);
    if (plain.out.find("texture chunk at") == std::string::npos) {
        EXPECT_EQ(plain.code, 10) << plain.out;
        EXPECT_TRUE(has(plain.out, "no texture chunk found: not a texture file?")) << plain.out;
    }
    // "TXT" in its pixels makes a texture chunk there, and the verdict tells
    const size_t at = flc.size() / 2;
    std::memcpy(flc.data() + at, "TXT4", 4);
    const Listed planted = list_bytes(flc, false);
    EXPECT_EQ(planted.code, 1) << planted.out;
    EXPECT_TRUE(has(planted.out, "texture chunk at " + std::to_string(at) + ": version 4.0")) << planted.out;
    EXPECT_TRUE(has(planted.out, "sizes that lie: the outer size (at 4); the inner size (at 16)")) << planted.out;
}

TEST(Texlist, AnimationAsInput) {
    const auto files = testing_support::corpus_files("flic");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    for (const std::string& file : files) {
        const Listed l = list(shell_quoted(file));
        SCOPED_TRACE(file);
        EXPECT_TRUE(l.code == 10 || l.code == 1) << l.out;
        if (l.code == 1) EXPECT_TRUE(has(l.out, "sizes that lie: the outer size (at 4)")) << l.out;
        else EXPECT_TRUE(has(l.out, "not a texture file?")) << l.out;
    }
}

// A folder or a missing file is told and skipped; the others are listed and
// the exit code is the highest.
TEST(Texlist, FilesThatCannotBeReadAreSkipped) {
    const std::string good = testing_support::write_file("good.tex", sound(TexFile{}.header().texture('4', "a")));
    const Listed l = list(shell_quoted(testing_support::temp_dir()) + " /nonexistent/x.tex " + shell_quoted(good));
    EXPECT_EQ(l.code, 2) << l.out;
    EXPECT_TRUE(has(l.out, ": is a folder")) << l.out;
    EXPECT_TRUE(has(l.out, "/nonexistent/x.tex: No such file or directory")) << l.out;
    EXPECT_TRUE(has(l.out, "verdict: sound")) << l.out;
    EXPECT_EQ(list("").code, 2);
    EXPECT_EQ(list("--frames " + shell_quoted(good)).code, 2);
}

// A reader that leaves is a write error, not the end by SIGPIPE.
TEST(Texlist, ReaderThatLeavesIsAWriteError) {
    const std::string sample = shell_quoted(std::string(BUILD_DIR) + "/sample.tex");
    const std::string rc = testing_support::temp_dir() + "/texlist.rc";
    auto r = run_shell("{ sleep 0.3; " + texlist() + " " + sample + " " + sample + " 2>/dev/null; echo $? > " +
                       shell_quoted(rc) + "; } | true");
    EXPECT_EQ(testing_support::read_text(rc), "1\n");
}

} // namespace
