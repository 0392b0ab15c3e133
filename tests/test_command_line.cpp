// The tools' one way of reading a command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/command_line.h"

namespace {

// Feeds made-up command lines to command_line::read and checks the parse, the exit code and both
// output streams. The parsing tests go through run, which builds an argv and captures the streams,
// and summary turns a parse into one string to compare. An empty code means the tool may go on; a
// code means read has already answered. The last test calls the number and ending helpers
// directly.
const command_line::Option options[] = {
    {"disk", 'd', false},
    {"scale", 0, true},
    {"timing", 0, true},
    {"frames", 0, false},
};
const command_line::Tool tool{"tooltest", "Usage:  tooltest FILE OUT\n"};

struct Outcome {
    std::optional<int> code;
    command_line::Parsed parsed;
    std::string err, out;
};

Outcome run(std::vector<std::string> words) {
    words.insert(words.begin(), "tooltest");
    // The pointers reach into words, so words must not change once they are taken. The closing
    // null is not counted: one operand gives argc 2 and three entries.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    Outcome r;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    r.code = command_line::read(tool, options, int(words.size()), argv.data(), r.parsed);
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

std::string summary(const command_line::Parsed& p) {
    std::string s;
    // Each option brings its own trailing space, so without options the text starts at the bar.
    for (const auto& g : p.options) s += g.name + "=" + g.value + " ";
    s += "|";
    for (const auto& o : p.operands) s += " " + o;
    return s;
}

TEST(CommandLine, AcceptsTheUsualForms) {
    struct Case {
        std::vector<std::string> words;
        const char* parsed;
    } cases[] = {
        {{"a.flc", "b.gif"}, "| a.flc b.gif"},
        {{"--scale=2", "a.flc", "b.gif"}, "scale=2 | a.flc b.gif"},
        {{"a.flc", "--scale", "2", "b.gif"}, "scale=2 | a.flc b.gif"},
        {{"a.flc", "b.gif", "-d"}, "disk= | a.flc b.gif"},
        {{"--disk", "a.flc", "b.gif", "--frames"}, "disk= frames= | a.flc b.gif"},
        {{"--", "-d", "--scale=2"}, "| -d --scale=2"},
        {{"a.flc", "--", "-h"}, "| a.flc -h"},
        {{"--sc=3", "x"}, "scale=3 | x"},
        {{"-", "out"}, "| - out"},
    };
    // Among the cases are a shortened name ("--sc" fits only scale), options after operands, a
    // lone "-" as an operand, and "--", after which "-d" and "-h" are plain operands.
    for (const Case& c : cases) {
        const Outcome r = run(c.words);
        EXPECT_FALSE(r.code.has_value()) << c.parsed;
        EXPECT_EQ(summary(r.parsed), c.parsed);
        EXPECT_EQ(r.err, "");
    }
}

TEST(CommandLine, RefusesWhatItCannotUseWithTheReasonThenTheUsage) {
    struct Case {
        std::vector<std::string> words;
        const char* reason;
    } cases[] = {
        {{"--bogus", "a"}, "--bogus: no such option"},
        {{"a", "-x"}, "-x: no such option"},
        {{"a", "--scale"}, "--scale: needs a value"},
        {{"a", "--frames=1"}, "--frames=1: takes no value"},
        {{"a", "--version=2"}, "--version=2: takes no value"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.words);
        ASSERT_TRUE(r.code.has_value()) << c.reason;
        EXPECT_EQ(*r.code, 2);
        EXPECT_EQ(r.err, std::string("tooltest: ") + c.reason + "\n" + tool.usage);
        EXPECT_EQ(r.out, "");
    }
}

TEST(CommandLine, AnswersHelpAndVersionAnywhere) {
    for (auto words : std::vector<std::vector<std::string>>{{"-h"}, {"--help"}, {"a.flc", "--help", "b"}}) {
        const Outcome r = run(words);
        ASSERT_TRUE(r.code.has_value());
        EXPECT_EQ(*r.code, 0);
        EXPECT_EQ(r.out, tool.usage);
    }
    const Outcome v = run({"--version"});
    ASSERT_TRUE(v.code.has_value());
    EXPECT_EQ(*v.code, 0);
    EXPECT_EQ(v.out.rfind("tooltest ", 0), 0u);
}

// Nothing of the first parse may reach the second: a kept scan position would skip words, and kept
// results would show scale again.
TEST(CommandLine, ReadsTwiceInOneProcess) {
    EXPECT_EQ(summary(run({"--scale=2", "a"}).parsed), "scale=2 | a");
    EXPECT_EQ(summary(run({"b", "-d"}).parsed), "disk= | b");
}

TEST(CommandLine, WholeNumbersAndEndings) {
    long long v = -1;
    EXPECT_TRUE(command_line::whole_number("8", 1, 8, v));
    EXPECT_EQ(v, 8);
    // Both ends belong to the range, so 9 and 0 fall just outside it. A sign, a blank or a
    // trailing letter is refused, and so is a number too large for long long.
    for (const char* bad : {"", "9", "0", "-1", "+2", "2x", " 2", "99999999999999999999"})
        EXPECT_FALSE(command_line::whole_number(bad, 1, 8, v)) << bad;
    EXPECT_TRUE(command_line::ends_with_ci("A.GIF", ".gif"));
    EXPECT_FALSE(command_line::ends_with_ci("gif", ".gif"));
}

}  // namespace
