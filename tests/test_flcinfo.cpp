// flcinfo: the findings on files made whole and made damaged, the program's
// text, JSON and exit codes, the real corpus, and ffprobe's frame counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "project/version.h"
#include "player/playback.h"
#include "support/test_support.h"
#include "tools/flcinfo_scan.h"
#include "tools/flic_writer.h"

namespace {

using flc::DamageKind;
using B = std::vector<uint8_t>;

// A sound 8 x 4 FLC: three pictures and the ring frame back to the first.
B sound_file(uint16_t id = 0xAF12, uint32_t speed = 70) {
    // The file is built in memory: 8 x 4 makes 32 pixels a picture, and the three pictures share
    // one palette, so what changes from frame to frame is pixels alone.
    FlicAnimation a(id, 8, 4, speed);
    std::vector<uint8_t> palette(768);
    // The product wraps at 256, so entry 0 is 0, 5, 10 and component 52 (260) starts again at 4.
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 5);
    for (int p = 0; p < 3; ++p) {
        B pixels(32);
        // Pixel i holds i, 2i and 3i in the three pictures (at most 93), so from one picture to
        // the next every pixel but the first changes and no frame is empty.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * (p + 1));
        a.add_picture(pixels, palette);
    }
    // finish() closes the animation with the ring frame, so the bytes hold four frames for three
    // pictures. The tests that cut bytes off the end rely on the ring frame being the last thing
    // in the file.
    return a.finish();
}

std::string flcinfo_binary() { return std::string(BUILD_DIR) + "/tools/flcinfo"; }

// args goes to the shell as it stands, so it can hold several arguments; callers must quote the
// file names in it themselves. The tool's error text is folded into out with its normal output.
testing_support::ShellRun flcinfo(const std::string& args) {
    return testing_support::run_shell(testing_support::shell_quoted(flcinfo_binary()) + " " + args + " 2>&1");
}

TEST(FlcinfoScan, ASoundFileIsSoundWithItsRingFrame) {
    const flcinfo::Finding f = flcinfo::scan(sound_file());
    ASSERT_TRUE(f.error.empty()) << f.error;
    EXPECT_EQ(flcinfo::verdict_code(f), 0) << flcinfo::describe_damage(f);
    EXPECT_EQ(f.frame_count, 4u);
    EXPECT_EQ(f.pictures, 4u);
    EXPECT_TRUE(f.ring_frame);
    EXPECT_TRUE(f.ring_leads_back);
    EXPECT_EQ(f.bytes_after_frames, 0u);
    EXPECT_EQ(f.bytes_missing, 0u);
}

// Each damaged file is made with one kind of damage, and that is what the
// verdict names.
TEST(FlcinfoScan, EachDamagedFileNamesTheDamageItWasMadeWith) {
    struct Case {
        const char* what;
        B bytes;
        DamageKind kind;
        std::string verdict; // part of the line
    };
    std::vector<Case> cases;
    {
        B b = sound_file();
        b.resize(b.size() - 5); // into the ring frame
        flcinfo::Finding whole = flcinfo::scan(sound_file());
        cases.push_back({"cut short", b, DamageKind::frame_cut_short,
                         "frame 4 cut short by the end of the file"});
    }
    {
        FlicWriter w(0xAF12, 8, 2, 70);
        w.frame({{15, B{1, 8, 7, 1, 8, 6}}});
        B delta;
        append_u16(delta, 1);
        append_u16(delta, 1);
        delta.insert(delta.end(), {7, 2, 1, 2, 3, 4}); // a run from column 7, 4 wide
        w.frame({{7, delta}});
        w.frame({{7, delta}});
        cases.push_back({"runs clipped", w.finish(), DamageKind::run_clipped,
                         "2 runs clipped at the picture's edge in frames 2-3"});
    }
    {
        FlicWriter w(0xAF12, 8, 2, 70);
        w.frame({{0x1F, B{}}, {13, B{}}});
        cases.push_back({"unknown chunk", w.finish(), DamageKind::unknown_chunk, "1 chunk of unknown type in frame 1"});
    }
    {
        FlicWriter w(0xAF12, 8, 2, 70);
        w.frame({{4, B{1, 0, 255, 2, 1, 2, 3, 4, 5, 6}}});
        cases.push_back({"palette past 255", w.finish(), DamageKind::palette_past_255,
                         "1 palette entry past 255 in frame 1"});
    }
    {
        FlicWriter w(0xAF12, 8, 2, 70);
        w.frame({{15, B{1, 8, 7, 1, 8, 6}}});
        w.put_u32(w.frame_offsets[0] + 16, 100); // the chunk's size, past the end of its frame
        cases.push_back({"a size that lies", w.finish(), DamageKind::size_field_lies, "1 size field that lies in frame 1"});
    }
    for (const Case& c : cases) {
        const flcinfo::Finding f = flcinfo::scan(c.bytes);
        EXPECT_EQ(flcinfo::verdict_code(f), 1) << c.what;
        EXPECT_TRUE(f.damage.has(c.kind)) << c.what << ": " << flcinfo::describe_damage(f);
        EXPECT_NE(flcinfo::describe_damage(f).find(c.verdict), std::string::npos)
            << c.what << ": " << flcinfo::describe_damage(f);
    }
}

// What a pass recorded stands in for decoding the frames it covers; what it
// did not cover (it ended early, or held fewer bytes of a frame) is decoded.
TEST(FlcinfoScan, TheDamageAfterAPassTakesWhatThePassRecordedAndDecodesTheRest) {
    FlicWriter w(0xAF12, 8, 2, 70);
    w.frame({{15, B{1, 8, 7, 1, 8, 6}}});
    B delta;
    append_u16(delta, 1);
    append_u16(delta, 1);
    delta.insert(delta.end(), {7, 2, 1, 2, 3, 4}); // a run from column 7, 4 wide
    w.frame({{7, delta}});
    w.frame({{7, delta}});
    const B bytes = w.finish();
    const std::string path = testing_support::write_file("after_pass.flc", bytes);
    const flcinfo::Finding whole = flcinfo::scan_file(path);
    ASSERT_EQ(flcinfo::describe_damage(whole), "2 runs clipped at the picture's edge in frames 2-3");
    std::vector<flc::FrameDamage> all;
    flcinfo::for_each_frame(bytes, whole, [&](const flcinfo::FrameFinding& f) {
        if (f.type == flc::FRAME_TYPE) all.push_back({f.offset, f.size, f.damage});
    });
    ASSERT_EQ(all.size(), 3u);
    flc::Damage marked;
    marked.add(DamageKind::palette_past_255);
    struct Case {
        const char* what;
        std::vector<flc::FrameDamage> records;
        std::string damage;
    } cases[] = {
        {"the whole pass", all, "2 runs clipped at the picture's edge in frames 2-3"},
        {"no pass", {}, "2 runs clipped at the picture's edge in frames 2-3"},
        {"a pass that ended after frame 1", {all[0]}, "2 runs clipped at the picture's edge in frames 2-3"},
        // a record is believed: frame 2 is not decoded again
        {"frame 2 recorded otherwise", {all[0], {all[1].offset, all[1].held, marked}, all[2]},
         "1 run clipped at the picture's edge in frame 3; 1 palette entry past 255 in frame 2"},
        // ... unless it held other bytes than the file does
        {"frame 2 recorded with fewer bytes", {all[0], {all[1].offset, all[1].held - 1, marked}, all[2]},
         "2 runs clipped at the picture's edge in frames 2-3"},
    };
    for (const Case& c : cases) {
        const flcinfo::Finding f = flcinfo::scan_file_after_pass(path, c.records);
        EXPECT_EQ(flcinfo::describe_damage(f), c.damage) << c.what;
        EXPECT_EQ(flcinfo::verdict_code(f), 1) << c.what;
    }
    EXPECT_EQ(flcinfo::verdict_code(flcinfo::scan_file_after_pass("/nonexistent/x.flc", all)), 2);
}

TEST(FlcinfoScan, NotAFlicFileIsRefused) {
    B b = sound_file();
    b[4] = 0x34;
    EXPECT_EQ(flcinfo::verdict_code(flcinfo::scan(b)), 10);
    EXPECT_EQ(flcinfo::verdict_code(flcinfo::scan(B(100, 0))), 10);
}

TEST(FlcinfoScan, SpeedIsRoundedAsThePlayerRoundsIt) {
    // The two ids count speed in different units, milliseconds and 1/70 s, so each speed is tried
    // under both. 27 and 28 ms lie on either side of half a 55 ms tick, and the list ends with the
    // largest value the field can hold.
    for (uint16_t id : {uint16_t(0xAF12), uint16_t(0xAF11)})
        for (uint32_t speed : {0u, 1u, 27u, 28u, 55u, 70u, 1000u, 100000u, 0xFFFFFFFFu}) {
            flc::FlcHeader h;
            h.id = id;
            h.speed = speed;
            // The expected value comes from the player's own function rather than from a table, so
            // a change of rounding in one place but not in the other fails here.
            EXPECT_EQ(flcinfo::player_ticks(h), delay_from_speed(h)) << id << " " << speed;
        }
}

TEST(FlcinfoProgram, ExitCodesAndTheHighestOfSeveralFiles) {
    const std::string good = testing_support::write_file("good.flc", sound_file());
    B cut = sound_file();
    cut.resize(cut.size() - 5);
    const std::string bad = testing_support::write_file("cut.flc", cut);
    // 300 bytes are enough for a header, so this file is refused for its contents and not for its
    // length.
    const std::string junk = testing_support::write_file("junk.flc", B(300, 7));
    const auto q = testing_support::shell_quoted;
    EXPECT_EQ(testing_support::exit_code(flcinfo(q(good)).status), 0);
    EXPECT_EQ(testing_support::exit_code(flcinfo(q(bad)).status), 1);
    EXPECT_EQ(testing_support::exit_code(flcinfo(q(good) + " " + q(bad)).status), 1);
    // The worst file stands in the middle, so neither the first nor the last result can pass for
    // the highest.
    EXPECT_EQ(testing_support::exit_code(flcinfo(q(bad) + " " + q(junk) + " " + q(good)).status), 10);
    EXPECT_EQ(testing_support::exit_code(flcinfo("").status), 2);
    EXPECT_EQ(testing_support::exit_code(flcinfo("--bogus " + q(good)).status), 2);
    const auto help = flcinfo("--help");
    EXPECT_EQ(testing_support::exit_code(help.status), 0);
    EXPECT_NE(help.out.find("Usage:  flcinfo FILE..."), std::string::npos);
    EXPECT_EQ(flcinfo("--version").out, "flcinfo " CINERUN_PROJECT_VERSION "\n");
}

TEST(FlcinfoProgram, TextReportHoldsTheHeaderTotalsFramesAndVerdict) {
    B cut = sound_file();
    cut.resize(cut.size() - 5);
    const auto r = flcinfo("--frames " + testing_support::shell_quoted(testing_support::write_file("cut.flc", cut)));
    // The strings are looked up with their column padding, so a change in the layout fails too. A
    // ring frame that is cut short still counts among the 4 frames and is still reported as
    // present.
    for (const char* want : {"id        AF12", "width     8", "speed     70 (ms)", "read      4 frames",
                             "chunks    ", "ring      present", "frame 4  offset ", "frame_cut_short",
                             "verdict   damaged: frame 4 cut short by the end of the file"})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
}

// One of a thing is said in the singular, and more than one in the plural.
TEST(FlcinfoProgram, OneIsSingular) {
    FlicAnimation a(0xAF12, 8, 4, 55); // 55 ms: one tick of the player
    a.add_picture(B(32, 1), std::vector<uint8_t>(768, 9));
    B one = a.finish();
    one.push_back(0); // a byte after the last frame
    const uint32_t claimed = uint32_t(one.size() + 1); // ... and the header one byte longer than the file
    for (int i = 0; i < 4; ++i) one[size_t(i)] = uint8_t(claimed >> (8 * i));
    const auto r = flcinfo(testing_support::shell_quoted(testing_support::write_file("one.flc", one)));
    for (const char* want : {"by the player 1 tick (", "1 byte after the last frame", "length    1 byte shorter",
                             "the file is 1 byte shorter than its header says"})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
    const auto more = flcinfo(testing_support::shell_quoted(testing_support::write_file("more.flc", sound_file(0xAF12, 110))));
    EXPECT_NE(more.out.find("by the player 2 ticks ("), std::string::npos) << more.out;
    EXPECT_NE(more.out.find("read      4 frames, 4 pictures"), std::string::npos) << more.out;
}

// The JSON parses (python's own reader) and says what the text says.
TEST(FlcinfoProgram, JsonParsesAndAgreesWithTheText) {
    if (testing_support::exit_code(testing_support::run_shell("python3 -c 1").status) != 0)
        GTEST_SKIP() << "python3 is not installed";
    B cut = sound_file();
    cut.resize(cut.size() - 5);
    const std::string file = testing_support::write_file("cut.flc", cut);
    // The verdict must be the last line of the report: everything after its 10-character label,
    // newline included, is kept for the comparison.
    const std::string text = flcinfo(testing_support::shell_quoted(file)).out;
    const std::string verdict_line = text.substr(text.find("verdict   ") + 10);
    // The script prints two lines: six numbers taken from the first file's object, then the
    // verdict text. For the cut file they are 4 frames, 4 pictures, 4 entries in the frame list,
    // code 1, one frame cut short and width 8.
    const std::string check =
        "import json,sys; d=json.load(sys.stdin)[0]; "
        "print(d['totals']['frames'], d['totals']['pictures'], len(d['frames']), d['code'], "
        "d['verdict']['damage']['frame_cut_short'], d['header']['width']); print(d['verdict']['text'])";
    // Error output is not merged here, since one stray line in the pipe would spoil the JSON. If
    // python cannot parse it, nothing is printed and the comparison below fails.
    const auto r = testing_support::run_shell(testing_support::shell_quoted(flcinfo_binary()) + " --json " +
                                              testing_support::shell_quoted(file) + " | python3 -c " +
                                              testing_support::shell_quoted(check));
    EXPECT_EQ(r.out, "4 4 4 1 1 8\n" + verdict_line) << r.out;
}

// What cannot be read (a folder, a missing file, a device, a file that
// refuses reading) is one line on standard error and one JSON entry with
// the reason; every other file is still reported, and the exit code is the
// highest.
TEST(FlcinfoProgram, WhatCannotBeReadIsSaidAndTheRestCarriesOn) {
    const std::string dir = testing_support::temp_dir() + "/mixed";
    std::filesystem::create_directories(dir + "/sub");
    testing_support::write_file(dir + "/good.flc", sound_file());
    testing_support::write_file(dir + "/junk.flc", B(300, 7));
    testing_support::write_file(dir + "/locked.flc", sound_file());
    std::filesystem::permissions(dir + "/locked.flc", std::filesystem::perms::none);
    // root reads a file of no permissions all the same
    const bool locked_refuses = !std::ifstream(dir + "/locked.flc");
    const std::string in = "cd " + testing_support::shell_quoted(dir) + " && " +
                           testing_support::shell_quoted(flcinfo_binary()) + " ";
    const auto text = testing_support::run_shell(in + "sub good.flc missing.flc /dev/zero locked.flc 2>err");
    const std::string err = testing_support::read_text(dir + "/err");
    EXPECT_EQ(testing_support::exit_code(text.status), 2) << err;
    EXPECT_NE(text.out.find("good.flc: FLC, 8 x 4"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("verdict   sound"), std::string::npos) << text.out;
    std::string want = "flcinfo: sub: is a folder\nflcinfo: missing.flc: No such file or directory\n"
                       "flcinfo: /dev/zero: is not a file\n";
    if (locked_refuses) want += "flcinfo: locked.flc: Permission denied\n";
    EXPECT_EQ(err, want);
    EXPECT_EQ(text.out.find("sub"), std::string::npos) << "said once, on standard error";

    // a file that is no animation still ranks above one that cannot be read
    EXPECT_EQ(testing_support::exit_code(testing_support::run_shell(in + "sub junk.flc 2>/dev/null").status), 10);
    // every entry is in the document, which ends whole
    const auto json = testing_support::run_shell(in + "--json sub good.flc missing.flc 2>/dev/null");
    EXPECT_EQ(testing_support::exit_code(json.status), 2);
    EXPECT_NE(json.out.find("{\"file\": \"sub\", \"error\": \"is a folder\", \"code\": 2}"), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("{\"file\": \"missing.flc\", \"error\": \"No such file or directory\", \"code\": 2}"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"file\": \"good.flc\", \"code\": 0"), std::string::npos) << json.out;
    EXPECT_EQ(json.out.substr(json.out.size() < 4 ? 0 : json.out.size() - 4), "}\n]\n");
    // the folder the user stands in, as `flcinfo .` gives it
    const auto here = testing_support::run_shell(in + ". 2>&1");
    EXPECT_EQ(testing_support::exit_code(here.status), 2);
    EXPECT_EQ(here.out, "flcinfo: .: is a folder\n");
}

// Files of the corpus that hold damage their encoders wrote: what each one
// is known to hold.  Every other file is sound.
struct KnownDamage {
    const char* file;
    DamageKind kind;
};
const KnownDamage known[] = {
    {"pillow__hopper.fli", DamageKind::frame_cut_short},   // one byte shorter than its header says
    {"pillow__lena.fli", DamageKind::frame_cut_short},     // likewise
    {"exult2021__ext_intro_castle.flc", DamageKind::run_clipped}, // one-pixel runs at column 320
    {"imhexpatterns__flc.hexpat.flc", DamageKind::line_past_last_row}, // a line at row 64 of 64
};

TEST(FlcinfoCorpus, RealFilesAreSoundExceptTheKnownDamage) {
    const auto files = testing_support::corpus_files("flic");
    if (files.empty()) GTEST_SKIP() << "the shared corpus is not there";
    for (const std::string& path : files) {
        // The table holds bare file names. Without a slash the search gives npos, and adding 1
        // wraps to 0, which keeps the whole string.
        const std::string name = path.substr(path.find_last_of('/') + 1);
        const flcinfo::Finding f = flcinfo::scan_file(path);
        ASSERT_TRUE(f.error.empty()) << name << ": " << f.error;
        // Null after the loop means that the file is not in the table and has to be sound.
        const KnownDamage* k = nullptr;
        for (const auto& entry : known)
            if (name == entry.file) k = &entry;
        if (!k) {
            EXPECT_EQ(flcinfo::verdict_code(f), 0) << name << ": " << flcinfo::describe_damage(f);
            continue;
        }
        EXPECT_EQ(flcinfo::verdict_code(f), 1) << name;
        // The check runs in both directions: the listed kind must have a count and every other
        // kind must have none, so new damage in a known file is noticed too.
        for (size_t i = 0; i < flc::DAMAGE_KINDS; ++i)
            EXPECT_EQ(f.damage.counts[i] != 0, flc::DamageKind(i) == k->kind)
                << name << ": " << flcinfo::describe_damage(f);
    }
}

TEST(FlcinfoCorpus, FrameCountsAgreeWithFfprobe) {
    const auto files = testing_support::corpus_files("flic");
    if (files.empty()) GTEST_SKIP() << "the shared corpus is not there";
    if (testing_support::exit_code(testing_support::run_shell("ffprobe -version >/dev/null 2>&1").status) != 0)
        GTEST_SKIP() << "ffprobe is not installed";
    int compared = 0;
    for (const std::string& path : files) {
        const auto r = testing_support::run_shell(
            "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
            testing_support::shell_quoted(path) + " 2>/dev/null");
        if (testing_support::exit_code(r.status) != 0 || r.out.empty() || !isdigit((unsigned char)r.out[0])) continue;
        const B bytes = testing_support::read_file(path);
        const flcinfo::Finding f = flcinfo::scan(bytes);
        uint64_t decoded = 0;
        flcinfo::for_each_frame(bytes, f, [&](const flcinfo::FrameFinding& frame) { decoded += frame.type == flc::FRAME_TYPE; });
        // ffprobe leaves out a frame cut short by the end of the file
        const bool cut = f.damage.has(DamageKind::frame_cut_short);
        const uint64_t theirs = std::stoull(r.out);
        if (cut) EXPECT_EQ(decoded, theirs + 1) << path;
        else EXPECT_EQ(decoded, theirs) << path;
        ++compared;
    }
    EXPECT_GT(compared, 0) << "ffprobe read none of the files";
}

} // namespace
