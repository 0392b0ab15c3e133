// One conversion job, in process: the bytes that reach the output file, the
// errors and their kinds, and the buffered passes held against a reference
// that reads and writes one byte at a time.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "converter/convert.h"
#include "converter/files.h"
#include "converter/error_trap.h"
#include "tex_fixtures.h"

namespace {

using namespace tex_fixtures;

// Runs whole conversions, each in a temporary folder, and holds the outcome and the output bytes
// against outputs built by hand and against ReferenceConversion. A Job goes through run_job, which
// types its names as keys, converts in.tex to out.tex and returns a JobResult;
// expect_same_as_reference gives the same Job to the reference and compares the two. The random,
// long and boundary-crossing inputs rest on that pair, while the last tests call
// convert_texture_file directly for error kinds and for what stays on disk. The pc configuration
// and the unfinished output are shared state, so a configuration is installed before converting.
struct Job {
    Bytes input;
    std::vector<std::string> names;
    bool auto_paths = false;
    int64_t disk_full_after = -1;
};

// kind is set only when a FileError was caught. A missing file or path leaves outcome at
// completed, so a job has really finished only when outcome is completed and kind is empty. output
// then holds out.tex, otherwise the bytes written aside.
struct JobResult {
    Outcome outcome = Outcome::completed;
    std::optional<ErrorKind> kind;
    Bytes output;
};

// Each name is ended by a newline, the key that closes the answer, so an empty name is still an
// answer: {"", "x"} gives "\nx\n".
std::string keys_for(const std::vector<std::string>& names) {
    std::string keys;
    for (const auto& n : names) keys += n + "\n";
    return keys;
}

// The names in a folder, sorted.
std::vector<std::string> files_in(const std::string& dir) {
    // A folder that cannot be opened gives an empty list. Sorting is needed because readdir
    // promises no order and the callers compare whole lists.
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

JobResult run_job(const Job& job) {
    std::string dir = testing_support::temp_dir();
    ConversionRequest request{testing_support::write_file(dir + "/in.tex", job.input), dir + "/out.tex",
                              job.auto_paths};
    pc::TestConfig c = tex_pc(keys_for(job.names));
    c.disk_full_after = job.disk_full_after;
    // The configuration has to be in place before the conversion starts, since it carries the
    // typed names and the room on the disk.
    pc::install(c);
    JobResult r;
    try {
        convert_texture_file(request);
    } catch (const FileError& e) {
        r.kind = e.kind;
        // Outcome has no value of its own here for file_not_found or path_not_found; they stay
        // completed, and the tests below for !r.kind tell them from success.
        r.outcome = e.kind == ErrorKind::other_error ? Outcome::other_error : Outcome::completed;
    } catch (const pc::InputEnded&) {
        r.outcome = Outcome::keys_ended;
    }
    if (r.outcome == Outcome::completed && !r.kind) {
        EXPECT_EQ(unfinished_output_name(), "");
        r.output = testing_support::read_file(request.output_path);
    } else {
        // a job that did not finish has written only aside: what it wrote is
        // in the file of the made-up name, which the trap then removes
        close_all_files();
        EXPECT_NE(access(request.output_path.c_str(), F_OK), 0) << "an unfinished job made the output";
        // The order matters: the files are closed before this read, and the name is asked for and
        // the bytes fetched before discard_unfinished_output removes the file.
        r.output = testing_support::read_file(unfinished_output_name());
        discard_unfinished_output();
    }
    // Comparing the whole folder also catches a leftover under the made-up name: in.tex and
    // out.tex after success, in.tex alone after anything else.
    std::vector<std::string> expected_files{"in.tex"};
    if (r.outcome == Outcome::completed && !r.kind) expected_files.push_back("out.tex");
    EXPECT_EQ(files_in(dir), expected_files);
    return r;
}

// The header sizes of an output of this length.
Bytes with_header_sizes(Bytes b) {
    // Both sizes count the bytes after their own field's place: a 24-byte file gets 24 - 8 = 16 at
    // offset 4 and 24 - 20 = 4 at offset 16. The subtractions are unsigned, so b must hold at
    // least 20 bytes. b is a copy, and the caller's input stays unchanged.
    put_be32(b, 4, uint32_t(b.size() - 8));
    put_be32(b, 16, uint32_t(b.size() - 20));
    return b;
}

// ---- the cases of the format, with outputs built by hand -------------------------

struct ExactCase {
    const char* what;
    Bytes input;
    std::vector<std::string> names;
    bool auto_paths;
    Outcome outcome;
    // For a case that stops early this is the partial output, byte for byte as it stood when the
    // error came.
    Bytes output;
};

std::vector<ExactCase> exact_cases() {
    std::vector<ExactCase> cases;
    {
        TexFile in;
        in.header().raw("no chunk here, only bytes; prp desc-ription").desc("data ", false, 30);
        Bytes out = with_header_sizes(in.bytes);
        // "desc" in the text opens a DESC chunk there; the data has no marker
        size_t at = 20 + std::string("no chunk here, only bytes; prp desc").size();
        // The size field is the four bytes after the id, so it overwrites "-rip" of the text. With
        // no marker found, the size falls back to the output's length less 36.
        put_be32(out, at, uint32_t(out.size() - 36));
        // that chunk's search for a marker runs to the end, so the real DESC
        // chunk after it is never reached
        cases.push_back({"no TXT: only the sizes change", in.bytes, {}, false, Outcome::completed, out});
    }
    {
        TexFile in, out;
        in.header().texture('4', "stone").raw("end");
        out.header().raw("TXT4").raw(be32(210)).raw(fixed_block('4')).raw(name_field("abcdefgh")).raw("end");
        Bytes expect = with_header_sizes(out.bytes);
        // A name field is a length byte, the name and a pad where needed to make the total even:
        // "stone" takes 6 bytes and "abcdefgh" 10, hence 4 more. chunk_size becomes 200 + 10 =
        // 210, which is the 0xD2 at offset 27.
        EXPECT_EQ(expect.size(), in.bytes.size() + 4);
        EXPECT_EQ(Bytes(expect.begin() + 24, expect.begin() + 28), (Bytes{0, 0, 0, 0xD2}));
        cases.push_back({"V4, 5 to 8 characters: 4 bytes longer", in.bytes, {"abcdefgh"}, false,
                         Outcome::completed, expect});
    }
    {
        TexFile in, out;
        in.header().texture('3', "bark", "txt", 0x77);
        // The id keeps the letter case it had in the input. "bark" and "oak!" both take 1 + 4 + 1
        // bytes, so the length stays and the old pad 0x77 must give way to the pad of the new
        // field.
        out.header().raw("txt3").raw(be32(182 - 4 + 6)).raw(fixed_block('3')).raw(name_field("oak!"));
        cases.push_back({"V3, lower-case id, old pad ignored", in.bytes, {"oak!"}, false, Outcome::completed,
                         with_header_sizes(out.bytes)});
    }
    {
        TexFile in, out;
        in.header().texture('2', "moss", "Txt");
        // The path has 20 + 5 + 4 = 29 characters, which with the length byte makes 30 and needs
        // no pad; chunk_size is 160 + 30 = 190.
        out.header().raw("Txt2").raw(be32(164 - 4 + 30)).raw(fixed_block('2'));
        out.raw(name_field("c:\\vorlane\\textures\\stone.vrt"));
        cases.push_back({"other version, automatic pathnames", in.bytes, {"stone"}, true, Outcome::completed,
                         with_header_sizes(out.bytes)});
    }
    {
        std::string long_name(100, 'n');
        TexFile in, out;
        in.header().texture('4', "");
        // 100 characters take 1 + 100 + 1 = 102 bytes, and 200 + 102 = 302 = 0x012E, so a second
        // byte of the size field comes into use.
        out.header().raw("TXT4").raw(Bytes{0, 0, 0x01, 0x2E}).raw(fixed_block('4')).raw(name_field(long_name));
        cases.push_back({"chunk_size of 256 or more", in.bytes, {long_name}, false, Outcome::completed,
                         with_header_sizes(out.bytes)});
    }
    {
        TexFile in, out;
        in.header().texture('4', "x").texture('3', "yy");
        // An empty name still takes two bytes, a zero length and a pad, so the first chunk keeps
        // its length and the second must be found right behind it.
        out.header().raw("TXT4").raw(be32(200 + 2)).raw(fixed_block('4')).raw(name_field(""));
        out.raw("TXT3").raw(be32(178 + 6)).raw(fixed_block('3')).raw(name_field("abcde"));
        cases.push_back({"two chunks, empty name", in.bytes, {"", "abcde"}, false, Outcome::completed,
                         with_header_sizes(out.bytes)});
    }
    {
        TexFile in;
        in.header().desc("", true, 13).desc("some data then ", true, 20, "desc").desc("no marker", false, 3);
        Bytes out = with_header_sizes(in.bytes);
        // A DESC size counts from behind the size field to 13 bytes past the marker. Here the
        // marker comes first, so it is 3 + 13 = 16.
        put_be32(out, 24, 16);
        size_t second = 20 + 4 + 4 + 3 + 13 + 4;
        // The size is 15 + 3 + 13 = 31 although 20 bytes follow this marker: the distance past the
        // marker is fixed and not measured from the data.
        put_be32(out, second, uint32_t(std::string("some data then ").size() + 3 + 13));
        size_t third = second + 4 + 15 + 3 + 20 + 4;
        put_be32(out, third, uint32_t(out.size() - 36));
        cases.push_back({"DESC with PRP first, later, and none", in.bytes, {}, false, Outcome::completed, out});
    }
    {
        TexFile in;
        in.header().desc("x", true, 0);
        Bytes out = with_header_sizes(in.bytes);
        // Nothing follows the marker, yet the 13 bytes are still counted: 1 + 3 + 13 = 17, a size
        // that reaches past the end of the file without being an error.
        put_be32(out, 24, 1 + 3 + 13);
        cases.push_back({"DESC whose marker is the last byte", in.bytes, {}, false, Outcome::completed, out});
    }
    {
        TexFile in;
        in.header().raw(std::string(20, '.')).raw("DESC").raw(be32(7));
        Bytes out = with_header_sizes(in.bytes);
        // The file is 20 + 20 + 4 + 4 = 48 bytes long, so the fallback size is 48 - 36 = 12,
        // written over the 7 in the last four bytes.
        put_be32(out, out.size() - 4, uint32_t(out.size() - 36));
        cases.push_back({"DESC with nothing after its size", in.bytes, {}, false, Outcome::completed, out});
    }
    {
        TexFile in, out;
        in.header().texture('4', "abc").raw("TXT");
        out.header().raw("TXT4").raw(be32(200 + 6)).raw(fixed_block('4')).raw(name_field("rust")).raw("TXT");
        // The expected bytes keep the header sizes of the input, because the job stops among the
        // texture chunks, before those sizes are set. The first chunk is already complete, its new
        // size included.
        cases.push_back({"TXT as the last bytes", in.bytes, {"rust"}, false, Outcome::other_error, out.bytes});
    }
    {
        TexFile in;
        // The 150 bytes end before the 4-byte size and the 200-byte fixed block are through. No
        // name is supplied, because the error must come before the question; the bytes read so far
        // are still copied.
        in.header().raw("TXT4").raw(Bytes(150, 0x01));
        cases.push_back({"chunk cut off before its name", in.bytes, {}, false, Outcome::other_error, in.bytes});
    }
    {
        TexFile in, out;
        // The old length byte says 10 but only three bytes follow. Skipping an old name beyond the
        // end is no error, so the new name is written and the job completes.
        in.header().raw("TXT4").raw(be32(0)).raw(fixed_block('4')).raw(Bytes{10}).raw("abc");
        out.header().raw("TXT4").raw(be32(206)).raw(fixed_block('4')).raw(name_field("stone"));
        cases.push_back({"name length past the end", in.bytes, {"stone"}, false, Outcome::completed,
                         with_header_sizes(out.bytes)});
    }
    {
        TexFile in;
        in.header().raw(std::string(40, '-')).raw("DESC").raw(Bytes{1, 2});
        Bytes out = with_header_sizes(in.bytes);
        // The header sizes are expected to be set here, unlike in the failures among texture
        // chunks: they come before the DESC sizes. The bytes 1 and 2 stay, as a four-byte size no
        // longer fits behind the id.
        cases.push_back({"DESC size field cut off by the end", in.bytes, {}, false, Outcome::other_error, out});
    }
    {
        TexFile in;
        in.header().texture('4', "a");
        Bytes out = in.bytes;
        // With the automatic path the name has 20 + 232 + 4 = 256 characters, one too many for a
        // length byte. The output ends right before the name, at 28 + 200 = 228 bytes, with the
        // chunk's old size still in it.
        cases.push_back({"new name longer than 255", in.bytes, {std::string(232, 'z')}, true, Outcome::other_error,
                         Bytes(out.begin(), out.begin() + 28 + 200)});
    }
    cases.push_back({"empty file", {}, {}, false, Outcome::other_error, {}});
    cases.push_back({"7 bytes: no size written", Bytes{1, 2, 3, 4, 5, 6, 7}, {}, false, Outcome::other_error,
                     Bytes{1, 2, 3, 4, 5, 6, 7}});
    {
        Bytes in(12, 0xEE);
        Bytes out = in;
        // The first size is 12 - 8 = 4 and is written; the second would be 12 - 20 = -8, which
        // cannot be stored, so the job ends there.
        put_be32(out, 4, 4);
        cases.push_back({"12 bytes: outer size only", in, {}, false, Outcome::other_error, out});
    }
    {
        TexFile in;
        // The file has 20 + 4 + 4 = 28 bytes. Both header sizes fit, 20 and 8, but the DESC size
        // would be 28 - 36 = -8, so only the last write fails.
        in.raw(Bytes(20, 0x20)).raw("DESC").raw(be32(0));
        Bytes out = with_header_sizes(in.bytes);
        // the fallback size of a file shorter than 36 bytes is negative
        cases.push_back({"fallback DESC size below 0", in.bytes, {}, false, Outcome::other_error, out});
    }
    return cases;
}

TEST(ConvertTextureFile, FormatCasesGiveTheseExactBytes) {
    for (const auto& c : exact_cases()) {
        JobResult r = run_job({c.input, c.names, c.auto_paths});
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
        EXPECT_EQ(r.output, c.output) << c.what;
        // the reference agrees with the hand-made expectation
        ModelResult m = ReferenceConversion(c.input, c.names, c.auto_paths).run();
        EXPECT_EQ(m.output, c.output) << c.what;
    }
}

// ---- against the byte-at-a-time reference ------------------------------------------

Bytes random_texture_file(std::mt19937& rng, bool with_header) {
    // n must not be 0, because it is the divisor.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    static const std::string alphabet = "TXtxDESCdescPRPprp .34\x01\xff";
    TexFile f;
    if (with_header) f.header();
    int parts = pick(8);
    for (int i = 0; i < parts; ++i) {
        switch (pick(5)) {
        case 0: {
            std::string s;
            // The letters are those of the identifiers in both cases, so the noise forms partial
            // and sometimes whole identifiers by chance.
            for (int k = pick(40); k > 0; --k) s.push_back(alphabet[size_t(pick(int(alphabet.size())))]);
            f.raw(s);
            break;
        }
        case 1:
        case 2: {
            const uint8_t versions[] = {'4', '3', '2', 'x'};
            f.texture(versions[pick(4)], std::string(size_t(pick(12)), 'q'), pick(2) ? "TXT" : "tXt");
            break;
        }
        case 3: f.desc(std::string(size_t(pick(20)), '_'), pick(3) != 0, size_t(pick(20))); break;
        // A bare identifier takes whatever part comes next as its size field and body, or meets
        // the end of the file.
        default: f.raw(pick(2) ? "TXT" : "DESC"); break;
        }
    }
    // sometimes cut anywhere
    if (pick(4) == 0 && !f.bytes.empty()) f.bytes.resize(size_t(pick(int(f.bytes.size()))));
    return f.bytes;
}

std::vector<std::string> some_names(std::mt19937& rng) {
    static const std::vector<std::string> pool = {"", "stone", "abcdefgh", "Q", std::string(70, 'w')};
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back(pool[rng() % pool.size()]);
    return names;
}

void expect_same_as_reference(const Job& job, const std::string& what) {
    // The reference gets the same room on the disk as the job. The error kind is not compared,
    // only the outcome and the bytes.
    ModelResult m = ReferenceConversion(job.input, job.names, job.auto_paths, job.disk_full_after).run();
    JobResult r = run_job(job);
    // ASSERT leaves only this helper, not the test that called it; loops that should stop at the
    // first difference ask HasFatalFailure afterwards.
    ASSERT_EQ(r.outcome, m.outcome) << what;
    ASSERT_EQ(r.output.size(), m.output.size()) << what;
    ASSERT_TRUE(r.output == m.output) << what;
}

TEST(ConvertTextureFile, RandomFilesMatchTheByteAtATimeReference) {
    std::mt19937 rng(20240605);
    for (int i = 0; i < 400; ++i) {
        // A braced list is evaluated from left to right, so the file is drawn from rng before the
        // names. Every fifth file has no header and every third job uses automatic pathnames.
        Job job{random_texture_file(rng, i % 5 != 0), some_names(rng), i % 3 == 0};
        expect_same_as_reference(job, "file " + std::to_string(i));
    }
}

// Long stretches dense with the identifiers' letters, so that the sifting
// sixteen bytes at a time meets every kind of near miss.
TEST(ConvertTextureFile, LongRunsOfLettersMatchTheReference) {
    std::mt19937 rng(77);
    const std::string letters = "DESCdescPRPprpXxT.";
    for (int i = 0; i < 24; ++i) {
        TexFile f;
        f.header();
        for (int part = 0; part < 3; ++part) {
            std::string run;
            for (int k = 0; k < 6000; ++k) run.push_back(letters[rng() % letters.size()]);
            f.raw(run).texture(part == 1 ? '3' : '4', "old");
        }
        Job job{f.bytes, some_names(rng), i % 2 == 0};
        expect_same_as_reference(job, "file " + std::to_string(i));
        if (HasFatalFailure()) return;
    }
}

// Files that hold the identifiers tens of thousands of times.
TEST(ConvertTextureFile, ManyIdentifiersMatchTheReference) {
    TexFile markers;
    markers.header().desc("", true, 13);
    // The first marker settles the size of the opening DESC chunk, and the thousands after it
    // belong to no chunk. A search for DESC has to pass over them all to reach the chunk at the
    // end.
    for (int i = 0; i < 30000; ++i) markers.raw(i % 3 ? "prp" : "PRP");
    markers.desc("x", true, 13).texture('4', "a").desc("tail", false, 5);
    expect_same_as_reference({markers.bytes, {"stone"}, false}, "markers");

    TexFile chunks;
    chunks.header();
    // Both strings are 24 bytes with the marker right behind the size field and 13 bytes after it,
    // so each size is 16. In the second, another marker lies within those 13 bytes and must not
    // count. Together they make 1,680,000 bytes, more than one buffer.
    for (int i = 0; i < 70000; ++i) chunks.raw(i % 2 ? "DESC\1\1\1\1PRP0123456789abc" : "descZZZZprpPRP..........");
    expect_same_as_reference({chunks.bytes, {}, false}, "DESC chunks");
}

// A full disk at every byte of a job: the output keeps exactly what writing
// byte by byte would have put there before the failure.
TEST(ConvertTextureFile, FullDiskAtEveryByteLeavesWhatByteWiseWritingLeaves) {
    TexFile f;
    f.header().raw("..").texture('4', "stone").desc("abc", true, 13).texture('3', "").desc("tail", false, 5);
    std::vector<std::string> names = {"abcdefgh", "x"};
    // The first name grows from 6 to 10 bytes and the second stays at 2, so the output is 4 bytes
    // longer than the input; the limit is therefore taken from the reference's output.
    size_t total = ReferenceConversion(f.bytes, names, false).run().output.size();
    for (int64_t room = 0; room <= int64_t(total) + 16; ++room) {
        Job job{f.bytes, names, false, room};
        expect_same_as_reference(job, "room " + std::to_string(room));
        if (HasFatalFailure()) return;
    }
}

// Identifiers and markers astride the passes' buffer boundary (1 MiB): the
// texture id, a DESC id and a "PRP" marker, each cut at every place.
TEST(ConvertTextureFile, ChunksAcrossTheBufferBoundaryMatchTheReference) {
    constexpr size_t mib = size_t(1) << 20;
    for (int kind = 0; kind < 3; ++kind)
        for (size_t back = 0; back <= 4; ++back) {
            TexFile f;
            f.header();
            size_t lead = kind == 2 ? 12 : 0; // a DESC id and size, then 4 bytes before its marker
            // The length is worked out before the filler is added, so it ends at 1 MiB - back -
            // lead. The id or marker under test then starts back bytes before the boundary: with 0
            // it begins there, with 4 a four-byte id ends there. Zero bytes hold no identifier.
            f.raw(Bytes(mib - back - lead - f.bytes.size(), 0x00));
            if (kind == 0) f.texture('4', "stone"); // as long as the new name: positions stay
            if (kind == 1) f.desc("", true, 13);
            if (kind == 2) f.desc("....", true, 13);
            f.raw(Bytes(40, 0x00));
            Job job{f.bytes, {"marbl"}, false};
            expect_same_as_reference(job, "kind " + std::to_string(kind) + " back " + std::to_string(back));
            if (HasFatalFailure()) return;
        }
}

TEST(ConvertTextureFile, KeysEndingAtTheNameQuestionLeaveTheBytesBeforeIt) {
    TexFile f;
    f.header().texture('4', "stone").texture('4', "lead");
    // Two texture chunks but one name: the job stops at the second question, with the first chunk
    // already rewritten.
    Job job{f.bytes, {"first"}, false};
    expect_same_as_reference(job, "second name never typed");
}

// ---- preparation: names, missing things, and the input kept whole ------------------

TEST(ConvertTextureFile, PreparationErrorsHaveTheirKinds) {
    pc::install(tex_pc());
    std::string dir = testing_support::temp_dir();
    std::string input = testing_support::write_file(dir + "/in.tex", TexFile().header().bytes);
    mkdir((dir + "/folder").c_str(), 0755);
    struct Case {
        const char* what;
        std::string in, out;
        ErrorKind kind;
    } cases[] = {
        {"input missing", dir + "/none.tex", dir + "/o1.tex", ErrorKind::file_not_found},
        {"input folder missing", dir + "/nodir/in.tex", dir + "/o2.tex", ErrorKind::path_not_found},
        {"output folder missing", input, dir + "/nodir/out.tex", ErrorKind::path_not_found},
        {"output is a folder", input, dir + "/folder", ErrorKind::other_error},
        {"output empty", input, "", ErrorKind::other_error},
        {"input is a folder", dir + "/folder", dir + "/o3.tex", ErrorKind::other_error},
    };
    for (const auto& c : cases) {
        try {
            convert_texture_file({c.in, c.out, false});
            ADD_FAILURE() << c.what << ": no error";
        } catch (const FileError& e) {
            EXPECT_EQ(e.kind, c.kind) << c.what;
        }
        // The catch block is left with whatever the failed job had open, so files are closed and
        // the unfinished output removed before the next case.
        close_all_files();
        discard_unfinished_output();
    }
    // nothing is left beside the files that were there
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"folder", "in.tex"}));
    struct stat st {};
    EXPECT_EQ(stat((dir + "/folder").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(ConvertTextureFile, AnOldOutputIsReplacedAndAMissingOneIsNoError) {
    TexFile f;
    f.header().raw("body");
    pc::install(tex_pc());
    std::string dir = testing_support::temp_dir();
    std::string in = testing_support::write_file(dir + "/in.tex", f.bytes);
    // The old output is far longer than the new one, so a file merely overwritten from the start
    // would keep a tail of 'o' bytes and fail the comparison.
    std::string out = testing_support::write_file(dir + "/out.tex", Bytes(5000, 'o'));
    convert_texture_file({in, out, false});
    EXPECT_EQ(testing_support::read_file(out), with_header_sizes(f.bytes));
    convert_texture_file({in, dir + "/new.tex", true});
    EXPECT_EQ(testing_support::read_file(dir + "/new.tex"), with_header_sizes(f.bytes));
}

// An output that names the input, however it is reached, is refused with an
// error of kind other, and the input stays as it was.
TEST(ConvertTextureFile, OutputThatIsTheInputIsRefusedAndTheInputKept) {
    TexFile f;
    f.header().texture('4', "stone");
    std::string dir = testing_support::temp_dir();
    std::string in = testing_support::write_file(dir + "/in.tex", f.bytes);
    mkdir((dir + "/sub").c_str(), 0755);
    ASSERT_EQ(symlink(in.c_str(), (dir + "/link.tex").c_str()), 0);
    ASSERT_EQ(link(in.c_str(), (dir + "/hard.tex").c_str()), 0);
    // Here neither path names in.tex, and input and output differ in text; only the identity of
    // the file behind them shows that they are the same.
    ASSERT_EQ(symlink((dir + "/hard.tex").c_str(), (dir + "/in-link.tex").c_str()), 0);
    struct Case {
        const char* what;
        std::string input, output;
    } cases[] = {
        {"same text", in, in},
        {"another spelling", in, dir + "/sub/../in.tex"},
        {"another spelling, ./", in, dir + "/./in.tex"},
        {"symbolic link", in, dir + "/link.tex"},
        {"hard link", in, dir + "/hard.tex"},
        {"input through a link", dir + "/in-link.tex", dir + "/hard.tex"},
    };
    for (const auto& c : cases) {
        // A name is ready so that a conversion wrongly begun could run through and be reported,
        // instead of stopping for want of keys.
        pc::install(tex_pc("name\n"));
        try {
            convert_texture_file({c.input, c.output, false});
            ADD_FAILURE() << c.what << ": converted";
        } catch (const FileError& e) {
            EXPECT_EQ(e.kind, ErrorKind::other_error) << c.what;
        }
        EXPECT_EQ(testing_support::read_file(in), f.bytes) << c.what;
        // Reading through the output path as well shows that the link or other spelling still
        // leads to the unchanged bytes.
        EXPECT_EQ(testing_support::read_file(c.output), f.bytes) << c.what;
    }
}

TEST(ConvertTextureFile, ReadOnlyFolderIsAnOtherError) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    pc::install(tex_pc());
    std::string dir = testing_support::temp_dir();
    std::string in = testing_support::write_file(dir + "/in.tex", TexFile().header().bytes);
    mkdir((dir + "/ro").c_str(), 0555);
    try {
        convert_texture_file({in, dir + "/ro/out.tex", false});
        ADD_FAILURE() << "written into a read-only folder";
    } catch (const FileError& e) {
        EXPECT_EQ(e.kind, ErrorKind::other_error);
    }
}

} // namespace
