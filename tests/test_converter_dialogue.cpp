// texrenew's whole dialogue in process: keys scripted, the screen read back
// cell by cell (character and attribute), the output file byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "converter/conversion_request.h"
#include "converter/flow.h"
#include "converter/prompts.h"
#include "tex_fixtures.h"

namespace {

using namespace tex_fixtures;

// Drives run_converter and ask_line on a simulated PC: a test installs a configuration with its
// keys, lets the dialogue run, then reads back rows, attributes, cursor, bell count and files. A
// job asks for the input, the output and automatic pathnames, then a new name for each texture,
// then whether to convert another. When scripted keys run out the dialogue returns
// exit_keys_ended, so a test can stop at a chosen question and look at the screen. The colours are
// text attributes, with the background in the high hex digit and the foreground in the low one.
constexpr uint8_t white = 0x7F, blue = 0x79, grey = 0x78, light_red = 0x7C, green = 0x72, red = 0x74;

// This text is 32 characters long and leaves 48 cells of its row; the 32, 33 and 48 in the tests
// below depend on its wording.
const std::string q_input = "    Input file to convert     : ";
const std::string q_output = "    Output file to save as    : ";
const std::string q_auto = "    Automatic pathnames (Y/N) : ";
const std::string completion = "    Conversion Complete - Convert another (Y/N)";

// Each test works in a folder of its own, so that short relative paths can
// be typed.
class Dialogue : public ::testing::Test {
protected:
    std::string dir;
    char old_cwd[PATH_MAX] = {};
    // The dialogue runs inside the test process, so changing folder affects the whole program. The
    // old folder is noted before the change for TearDown to return to.
    void SetUp() override {
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        dir = testing_support::temp_dir();
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(old_cwd), 0); }

    Bytes put_file(const std::string& name, const Bytes& bytes) {
        testing_support::write_file(dir + "/" + name, bytes);
        return bytes;
    }
    // Only the key fields of the configuration are overwritten, so a caller can set a disk limit
    // or ask for the interrupt log beforehand. A newline in keys stands for Enter.
    int run(const std::string& keys, pc::TestConfig c = tex_pc()) {
        c.keys_scripted = true;
        c.scripted_keys = keys;
        pc::install(c);
        return run_converter();
    }
};

std::string spaces(size_t n) { return std::string(n, ' '); }

TEST_F(Dialogue, TitleHeadingAndCatalogueAreLaidOutOnce) {
    EXPECT_EQ(run(""), exit_keys_ended);
    EXPECT_EQ(title_line.size(), 45u);
    EXPECT_NE(title_line.find("v3.1"), std::string_view::npos);
    // 19 + 45 + 16 = 80 cells, which puts the title in columns 20 to 64.
    EXPECT_EQ(row_text(1), spaces(19) + std::string(title_line) + spaces(16));
    EXPECT_TRUE(row_attribute_is(1, white, 20, 64));
    EXPECT_EQ(row_trimmed(2), "");
    std::string rule(32, char(205));
    EXPECT_EQ(row_text(3), rule + "  ZYB Textures  " + rule);
    EXPECT_TRUE(row_attribute_is(3, blue));

    std::vector<std::string> names;
    for (int row = 4; row <= 17; ++row) {
        std::string line = row_trimmed(row);
        EXPECT_TRUE(row_attribute_is(row, blue, 1, int(line.size()))) << row;
        ASSERT_GE(line.size(), 5u) << row;
        EXPECT_EQ(line.substr(0, 4), "    ") << row;
        size_t on_line = 0;
        // Names stand in nine-cell columns after a four-cell indent: the first at offset 4, the
        // second at 13. The limit of eight characters leaves a blank between neighbours.
        for (size_t col = 4; col < line.size(); col += 9) {
            std::string name = line.substr(col, 9);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            EXPECT_FALSE(name.empty()) << row << ":" << col;
            EXPECT_LE(name.size(), 8u);
            EXPECT_EQ(name.find(' '), std::string::npos) << name;
            names.push_back(name);
            ++on_line;
        }
        // Thirteen rows of eight and a last row of six make the 110 names expected below.
        EXPECT_EQ(on_line, row < 17 ? 8u : 6u) << row;
    }
    ASSERT_EQ(names.size(), 110u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // In a sorted list equal names are neighbours, so finding no adjacent pair means there are no
    // duplicates.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    // every cell has the light grey background
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) ASSERT_EQ(attribute_at(row, col) >> 4, 7) << row << ":" << col;
    EXPECT_EQ(row_text(19), q_input + spaces(48));
    EXPECT_TRUE(row_attribute_is(19, grey, 1, 32));
}

TEST_F(Dialogue, AWholeJobShowsItsRowsAndWritesTheOutput) {
    TexFile f;
    f.header().texture('4', "stone").desc("xx", true, 13).texture('3', "bark");
    put_file("in.tex", f.bytes);
    pc::TestConfig c = tex_pc();
    c.record_interrupts = true;
    // The empty line answers the second texture's name question; automatic pathnames still put
    // folder and ending around it.
    EXPECT_EQ(run("in.tex\nout.tex\ny\nmarble\n\nn", c), exit_after_no);

    TexFile out;
    const std::string first = "c:\\vorlane\\textures\\marble.vrt", second = "c:\\vorlane\\textures\\.vrt";
    // The texture size follows the new name. The first path has 30 characters and takes 32 bytes,
    // so 200 + 32 = 232; the second has 24 and takes 26 on top of the 178 of a V3 texture.
    out.header().raw("TXT4").raw(be32(232)).raw(fixed_block('4')).raw(name_field(first));
    out.desc("xx", true, 13).raw("TXT3").raw(be32(178 + 26)).raw(fixed_block('3'));
    out.raw(name_field(second));
    Bytes expect = out.bytes;
    // The two outer sizes count what comes after them, from offset 8 and from offset 20.
    put_be32(expect, 4, uint32_t(expect.size() - 8));
    put_be32(expect, 16, uint32_t(expect.size() - 20));
    // 20 bytes of file header, 8 of texture header, 200 fixed and 32 of name put the desc at 260,
    // so its size field is at 264 and must read 18.
    put_be32(expect, 20 + 8 + 200 + 32 + 4, 2 + 3 + 13);
    EXPECT_EQ(testing_support::read_file(dir + "/out.tex"), expect);

    std::string status = "    Input File : in.tex";
    // 31 and 59 are the cells before the second and third fields, which therefore start at columns
    // 32 and 60.
    status += spaces(31 - status.size()) + "Output File : out.tex";
    status += spaces(59 - status.size()) + "Auto Path : ON";
    EXPECT_EQ(row_trimmed(19), status);
    EXPECT_TRUE(row_attribute_is(19, white, 1, 23));
    EXPECT_TRUE(row_attribute_is(19, white, 32, 52));
    EXPECT_TRUE(row_attribute_is(19, white, 60, 73));
    for (int row : {20, 21, 22, 24, 25}) EXPECT_EQ(row_trimmed(row), "") << row;
    EXPECT_EQ(row_trimmed(23), completion);
    EXPECT_TRUE(row_attribute_is(23, green, 1, int(completion.size())));
    // the title is never written again: after the first move to row 19 no
    // cursor move goes above it
    bool in_jobs = false;
    for (const auto& rec : pc::interrupt_log()) {
        // Interrupt 0x10 with AH 2 sets the cursor position. DH counts rows from 0, so 18 here is
        // row 19 in the other checks.
        if (rec.number != 0x10 || rec.in.ah() != 0x02) continue;
        if (rec.in.dh() == 18) in_jobs = true;
        if (in_jobs) {
            ASSERT_GE(rec.in.dh(), 18) << "a job wrote above row 19";
        }
    }
    // Without this the loop would also pass on a log that holds no move to row 19.
    EXPECT_TRUE(in_jobs);
}

// The keys end in the middle of the new name: the screen shows the report
// from row 21 and the question with what was typed on the row after it.  A
// long old name wraps; only one that would push the screen up is cut to its
// last 212 characters.
TEST_F(Dialogue, ReportOfATextureAndTheNewNameQuestion) {
    struct Case {
        Bytes file;
        std::string report;
        int question_row;
    };
    std::string long_name(70, 'L');
    long_name.replace(0, 5, "first");
    // The word at the front tells which end was cut: the 70-character name keeps it, while this
    // one loses it with its first 43 characters.
    std::string longest_name(255, 'M');
    longest_name.replace(0, 5, "first");
    const std::string v4 = "    Found a V4.0 texture : ";
    // The label takes 27 cells. With 70 more the report is 97 cells, two rows, and the question
    // moves to row 23; with 212 more it is 239, one short of three full rows, and the question is
    // on row 24.
    const Case cases[] = {
        {TexFile().header().texture('4', "stone").bytes, v4 + "stone", 22},
        {TexFile().header().texture('3', "").bytes, "    Found a V3.0 texture : ", 22},
        {TexFile().header().texture('2', "moss").bytes, "    Found a V2.0 texture : moss", 22},
        {TexFile().header().texture('4', long_name).bytes, v4 + long_name, 23},
        {TexFile().header().texture('4', longest_name).bytes, v4 + longest_name.substr(255 - 212), 24},
    };
    for (const auto& c : cases) {
        put_file("in.tex", c.file);
        EXPECT_EQ(run("in.tex\nout.tex\nn\nmar"), exit_keys_ended);
        std::string shown;
        for (int row = 21; row < c.question_row; ++row) shown += row_text(row);
        // The rows are joined before comparing, so a wrapped name is checked as one text with
        // blanks up to the end of its last row.
        EXPECT_EQ(shown, c.report + spaces(shown.size() - c.report.size()));
        EXPECT_TRUE(row_attribute_is(21, light_red, 1, int(std::min<size_t>(c.report.size(), 80))));
        EXPECT_EQ(row_trimmed(c.question_row), "    new name : mar");
        EXPECT_TRUE(row_attribute_is(c.question_row, grey, 1, 18));
        EXPECT_EQ(cursor_row(), c.question_row);
        EXPECT_EQ(cursor_column(), 19);
        // nothing scrolled: the title is still on row 1
        EXPECT_EQ(row_text(1).substr(19, 8), "texrenew");
    }
}

// The first run stops inside the second name: had row 22 not been blanked, "sec" typed over
// "first" would read "secst". The second run answers both names and must find the two rows blank
// behind the completion question.
TEST_F(Dialogue, TwoTexturesAskTwiceAndBlankRows21And22EachTime) {
    put_file("in.tex", TexFile().header().texture('4', "a").texture('4', "b").bytes);
    EXPECT_EQ(run("in.tex\nout.tex\nn\nfirst\nsec"), exit_keys_ended);
    EXPECT_EQ(row_trimmed(21), "    Found a V4.0 texture : b");
    EXPECT_EQ(row_trimmed(22), "    new name : sec");
    EXPECT_EQ(run("in.tex\nout.tex\nn\nfirst\nsecond\n"), exit_keys_ended);
    EXPECT_EQ(row_trimmed(21), "");
    EXPECT_EQ(row_trimmed(22), "");
    EXPECT_EQ(row_trimmed(23), completion);
}

// A file with only a header has no textures, so no name is asked and the job goes from the third
// question straight to the last. The answer must be exactly one letter: "yes", " y" and "y " leave
// the paths off.
TEST_F(Dialogue, AutomaticPathnamesOnlyForYInEitherCase) {
    put_file("in.tex", TexFile().header().bytes);
    const std::pair<const char*, const char*> cases[] = {
        {"y", "ON"}, {"Y", "ON"}, {"yes", "OFF"}, {" y", "OFF"}, {"N", "OFF"}, {"", "OFF"}, {"y ", "OFF"},
    };
    for (const auto& [answer, shown] : cases) {
        EXPECT_EQ(run("in.tex\nout.tex\n" + std::string(answer) + "\nn"), exit_after_no);
        EXPECT_EQ(row_trimmed(19).substr(59), std::string("Auto Path : ") + shown) << answer;
    }
}

TEST_F(Dialogue, StatusLineShowsTheLast12CharactersOfEachPath) {
    const std::string long_path = "abcdefgh_in_file.tex"; // 20 characters
    put_file(long_path, TexFile().header().bytes);
    put_file("a.tex", TexFile().header().bytes);
    auto padded = [](std::string s, size_t width) { return s + spaces(width - s.size()); };
    EXPECT_EQ(run(long_path + "\na.tex\nn\nn"), exit_after_no);
    // The label and 12 characters take 4 + 13 + 12 = 29 cells, so even a cut path leaves two
    // blanks before the next field.
    EXPECT_EQ(row_text(19).substr(0, 31), padded("    Input File : _in_file.tex", 31));
    EXPECT_EQ(row_text(19).substr(31, 28), padded("Output File : a.tex", 28));
    EXPECT_EQ(run("a.tex\n" + long_path + "\nn\nn"), exit_after_no);
    EXPECT_EQ(row_text(19).substr(0, 31), padded("    Input File : a.tex", 31));
    EXPECT_EQ(row_text(19).substr(31, 28), padded("Output File : _in_file.tex", 28));
}

// One key press and whether it must start another job. The scan code is given beside the character
// because arrows and function keys have no character; 0 or 0xE0 stands in its place.
struct AnotherCase {
    const char* what;
    std::vector<std::pair<uint8_t, uint8_t>> key; // character code, scan code
    bool again;
};

TEST_F(Dialogue, OnlyYStartsAnotherJob) {
    put_file("i", TexFile().header().bytes);
    const AnotherCase cases[] = {
        {"Y", {{'Y', 0x15}}, true},     {"y", {{'y', 0x15}}, true},   {"N", {{'N', 0x31}}, false},
        {"Enter", {{0x0D, 0x1C}}, false}, {"Esc", {{0x1B, 0x01}}, false}, {"Left", {{0, 0x4B}}, false},
        {"F1", {{0, 0x3B}}, false},     {"E0 Up", {{0xE0, 0x48}}, false},
    };
    for (const auto& c : cases) {
        pc::TestConfig cfg = tex_pc();
        // These keys need scan codes, which a script string does not carry, so they are pushed one
        // by one. The helper run is not used because it would install a script of its own.
        cfg.keys = pc::KeySource::none;
        pc::install(cfg);
        // the whole job typed ahead, as into the BIOS buffer (15 keys)
        for (char ch : std::string("i\ro\r\r")) ASSERT_TRUE(pc::push_key(uint8_t(ch), 0));
        for (auto [ascii, scan] : c.key) ASSERT_TRUE(pc::push_key(ascii, scan));
        int status = run_converter();
        if (c.again) {
            // the next job's first question waits in vain
            EXPECT_EQ(status, exit_keys_ended) << c.what;
            EXPECT_EQ(row_trimmed(23), "") << c.what;
            EXPECT_EQ(row_text(19), q_input + spaces(48)) << c.what;
            EXPECT_TRUE(row_attribute_is(20, green)) << c.what; // blanked in the colour in force
        } else {
            EXPECT_EQ(status, exit_after_no) << c.what;
            EXPECT_EQ(row_trimmed(23), completion) << c.what;
        }
    }
}

// ---- the line input ------------------------------------------------------------------

TEST_F(Dialogue, LineInputEditsWithBackspaceLeftAndEsc) {
    pc::TestConfig cfg = tex_pc();
    cfg.keys = pc::KeySource::none;
    pc::install(cfg);
    {
        // Puts the cursor at row 19, column 1, where the question is then expected.
        pc::Regs r;
        r.set_ah(0x02);
        r.set_dh(18);
        r.set_dl(0);
        pc::int86(0x10, r);
    }
    const std::pair<uint8_t, uint8_t> keys[] = {
        {'a', 0}, {'b', 0}, {'c', 0}, {0x08, 0x0E}, {0, 0x4B}, {0, 0x48}, {0, 0x3B}, {'x', 0}, {0x1B, 0x01},
        {'o', 0}, {'k', 0}, {0x08, 0x0E}, {'!', 0}, {0x0D, 0x1C},
    };
    for (auto [a, s] : keys) ASSERT_TRUE(pc::push_key(a, s));
    // Esc drops whatever was typed before it, so the keys after it decide the result: "ok" loses
    // its k to Backspace and gains "!".
    EXPECT_EQ(ask_line("Q: "), "o!");
    EXPECT_EQ(row_trimmed(19), "Q: o!");
    EXPECT_EQ(cursor_row(), 20);
    EXPECT_EQ(cursor_column(), 1);
}

TEST_F(Dialogue, LineInputHolds255CharactersAndKeepsControlCharacters) {
    pc::install(tex_pc(std::string(300, 'q') + "\x08Z\n" + "\x01\x07\t\n"));
    {
        pc::Regs r;
        r.set_ah(0x02);
        r.set_dh(18);
        pc::int86(0x10, r);
    }
    std::string line = ask_line(q_input);
    // The line is full at 255, so the last 45 of the 300 keys are dropped. Backspace then takes
    // one q away, leaving 254, and Z fits in the freed place.
    EXPECT_EQ(line, std::string(254, 'q') + "Z");
    // the part that ran onto rows 20 to 22 is cleared again
    EXPECT_EQ(row_text(19), q_input + std::string(48, 'q'));
    // Question and text need 32 + 255 = 287 cells, which is why the typing reached as far as row
    // 22.
    for (int row = 20; row <= 22; ++row) EXPECT_EQ(row_trimmed(row), "") << row;
    EXPECT_EQ(cursor_row(), 20);
    uint64_t bells = pc::bell_count();
    EXPECT_EQ(ask_line(q_output), "\x01\x07\t");
    EXPECT_EQ(pc::bell_count(), bells); // typed, not sounded
    EXPECT_EQ(row_trimmed(20), q_output + "\x01\x07\t");
}

// ---- errors ------------------------------------------------------------------------------

TEST_F(Dialogue, MissingInputBeepsShowsTheMessageAndAsksAgain) {
    const std::string message = "    Can't find input file - Press any key to re-enter";
    EXPECT_EQ(run("nofile.tex\n"), exit_keys_ended);
    EXPECT_EQ(pc::bell_count(), 1u);
    EXPECT_EQ(row_trimmed(23), message);
    EXPECT_TRUE(row_attribute_is(23, red, 1, int(message.size())));
    EXPECT_EQ(row_trimmed(19), q_input + "nofile.tex");
    EXPECT_EQ(row_trimmed(20), ""); // the other questions were not asked

    // a key: the message goes, rows 19 to 21 are blanked in red and the
    // questions start again in dark grey; twice in a row gives two beeps
    EXPECT_EQ(run("nofile.tex\nxnone.tex\n "), exit_keys_ended);
    // The x only dismisses the first message, so the second path is "none.tex", and the space
    // dismisses its message. The count covers this run alone; the beep of the run before is not in
    // it.
    EXPECT_EQ(pc::bell_count(), 2u);
    EXPECT_EQ(row_text(19), q_input + spaces(48));
    EXPECT_TRUE(row_attribute_is(19, grey, 1, 32));
    EXPECT_TRUE(row_attribute_is(19, red, 33, 80));
    EXPECT_TRUE(row_attribute_is(20, red));
    EXPECT_TRUE(row_attribute_is(21, red));
    EXPECT_EQ(row_trimmed(23), "");
}

// One failing job. disk_full_after is a limit in bytes, with -1 where the disk must not fill.
// After a missing file or folder the questions start again, so those cases end when the keys do;
// the other errors wait for one key, the k, and then leave the program.
struct ErrorCase {
    const char* what;
    std::string keys;
    int64_t disk_full_after;
    const char* message;
    int status;
};

TEST_F(Dialogue, EachErrorKindHasItsMessageAndItsWayOn) {
    put_file("in.tex", TexFile().header().texture('4', "stone").bytes);
    mkdir((dir + "/folder").c_str(), 0755);
    const std::string not_found = "    Can't find input file - Press any key to re-enter";
    const std::string no_dir = "    Directory does not exsist - Press any key to re-enter";
    const std::string unknown = "    Unknown error - Press any key";
    // The message pointers borrow from the strings above, which must outlive the table. "./in.tex"
    // must be recognised as the input although it is spelled differently. The 232 letters fit the
    // line input, but folder and ending bring them to 20 + 232 + 4 = 256 characters.
    const ErrorCase cases[] = {
        {"input folder missing", "nodir/in.tex\n", -1, no_dir.c_str(), exit_keys_ended},
        {"output folder missing", "in.tex\nnodir/out.tex\nn\n", -1, no_dir.c_str(), exit_keys_ended},
        {"empty input path", "\nk", -1, unknown.c_str(), exit_after_error},
        {"folder as input", "folder\nk", -1, unknown.c_str(), exit_after_error},
        {"folder as output", "in.tex\nfolder\nn\nk", -1, unknown.c_str(), exit_after_error},
        {"output is the input", "in.tex\n./in.tex\nn\nk", -1, unknown.c_str(), exit_after_error},
        {"new name too long", "in.tex\nout.tex\ny\n" + std::string(232, 'n') + "\nk", -1, unknown.c_str(),
         exit_after_error},
        {"full disk", "in.tex\nout.tex\nn\nstone\nk", 100, unknown.c_str(), exit_after_error},
    };
    for (const auto& c : cases) {
        pc::TestConfig cfg = tex_pc();
        cfg.disk_full_after = c.disk_full_after;
        EXPECT_EQ(run(c.keys, cfg), c.status) << c.what;
        EXPECT_EQ(pc::bell_count(), 1u) << c.what;
        EXPECT_EQ(row_trimmed(23), c.message) << c.what;
        EXPECT_TRUE(row_attribute_is(23, red, 1, int(std::string(c.message).size()))) << c.what;
        EXPECT_EQ(row_text(3).substr(32, 16), "  ZYB Textures  ") << c.what; // the screen stays
    }
    // The input must be intact even after the case that named it as the output.
    EXPECT_EQ(testing_support::read_file(dir + "/in.tex"), TexFile().header().texture('4', "stone").bytes);
    // no job finished: no output, and nothing written aside is left over
    struct stat st {};
    EXPECT_NE(stat((dir + "/out.tex").c_str(), &st), 0);
    // The -A option also lists names that begin with a dot, so a hidden working file would show up
    // here.
    EXPECT_EQ(testing_support::run_shell("ls -A " + dir).out, "folder\nin.tex\n");
}

TEST_F(Dialogue, EndingRestoresTheCursorShapeAndAnotherStartMode) {
    put_file("in.tex", TexFile().header().bytes);
    pc::TestConfig cfg = tex_pc();
    cfg.keys_scripted = true;
    cfg.scripted_keys = "in.tex\nout.tex\nn\nn";
    // The cursor shape has to be set between install and the dialogue, which the helper run leaves
    // no room for. AH 1 sets the shape from CX and AH 3 reads it back.
    pc::install(cfg);
    pc::Regs shape;
    shape.set_ah(0x01);
    shape.set_cx(0x0D0E);
    pc::int86(0x10, shape);
    EXPECT_EQ(run_converter(), exit_after_no);
    pc::Regs r;
    r.set_ah(0x03);
    pc::int86(0x10, r);
    EXPECT_EQ(r.cx(), 0x0D0E);
    EXPECT_EQ(row_trimmed(23), completion); // mode 3 at the start: the screen stays

    cfg.start_video_mode = 0x13;
    pc::install(cfg);
    EXPECT_EQ(run_converter(), exit_after_no);
    // Byte 0x449 lies in the BIOS data area and holds the current video mode.
    EXPECT_EQ(pc::low_memory()[0x449], 0x13);
}

// The old output stays byte for byte until a job is complete, and nothing
// is left beside it whichever way the job ends.
TEST_F(Dialogue, TheOldOutputIsReplacedOnlyByAFinishedJob) {
    TexFile in;
    in.header().texture('4', "stone").texture('4', "lead");
    put_file("in.tex", in.bytes);
    // This is longer than the 448 bytes of the finished output, so writing over the old file
    // without cutting it would leave a tail of o's.
    const Bytes old_output(1900, 'o');
    TexFile renamed;
    renamed.header().raw("TXT4").raw(be32(206)).raw(fixed_block('4')).raw(name_field("first"));
    renamed.raw("TXT4").raw(be32(206)).raw(fixed_block('4')).raw(name_field("again"));
    put_be32(renamed.bytes, 4, uint32_t(renamed.bytes.size() - 8));
    put_be32(renamed.bytes, 16, uint32_t(renamed.bytes.size() - 20));
    const struct {
        const char* what;
        std::string keys;
        // A limit of 300 lies past the first texture, which ends at 20 + 8 + 206 = 234. The keys
        // of that case hold no second name, so the error must come before that question. The last
        // case allows 447 of 448 bytes: both names are answered and the old output must still
        // survive.
        int64_t disk_full_after;
        int status;
        const char* message;
        // A reference to renamed.bytes or old_output, so the sizes in renamed are filled in before
        // any case is compared.
        const Bytes& output;
    } cases[] = {
        {"finished", "in.tex\nout.tex\nn\nfirst\nagain\nn", -1, exit_after_no, completion.c_str(), renamed.bytes},
        {"keys ended at the second name", "in.tex\nout.tex\nn\nfirst\n", -1, exit_keys_ended, "", old_output},
        {"full disk", "in.tex\nout.tex\nn\nfirst\nk", 300, exit_after_error, "    Unknown error - Press any key",
         old_output},
        {"full disk after the last byte", "in.tex\nout.tex\nn\nfirst\nagain\nk", int64_t(renamed.bytes.size()) - 1,
         exit_after_error, "    Unknown error - Press any key", old_output},
    };
    for (const auto& c : cases) {
        // The old file is put back for each case, since the finished job replaces it.
        put_file("out.tex", old_output);
        pc::TestConfig cfg = tex_pc();
        cfg.disk_full_after = c.disk_full_after;
        EXPECT_EQ(run(c.keys, cfg), c.status) << c.what;
        EXPECT_EQ(row_trimmed(23), c.message) << c.what;
        EXPECT_EQ(testing_support::read_file(dir + "/out.tex"), c.output) << c.what;
        EXPECT_EQ(testing_support::run_shell("ls -A " + dir).out, "in.tex\nout.tex\n") << c.what;
    }
}

} // namespace
