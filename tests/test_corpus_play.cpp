// Every real file plays a whole pass from memory and from disk, and both
// end on the same picture; every damaged file plays through both ways with
// nothing but the player's own messages (and, in the sanitizer build,
// without a report).
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "corpus_fixture.h"
#include "support/test_support.h"

namespace {

using corpus_fixture::Pass;
using corpus_fixture::play_file;

std::string test_name(const std::string& path) {
    std::string name = path.empty() ? "none" : path.substr(path.find_last_of('/') + 1);
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

std::vector<std::string> files_or_placeholder(const std::string& folder) {
    std::vector<std::string> files = testing_support::corpus_files(folder);
    if (files.empty()) files.push_back("");
    return files;
}

// Lines the player may print while loading and playing a file.
bool known_line(const std::string& line) {
    static const std::regex known[] = {
        std::regex(R"(Loading ".*", -?\d+ bytes, \d+ frames\.\.\.)"),
        std::regex(R"(Unknown FRAME hunk [0-9a-f]+, size -?\d+)"),
        std::regex(R"(Offset -?\d+, unknown hunk [0-9a-f]+, size -?\d+)"),
        std::regex(R"(Error reading file \(EOF\))"),
        std::regex(R"(Error reading header\.)"),
        std::regex(R"(Not a valid FLC file\.)"),
        std::regex(R"(Frame size too large \(\d+ x \d+\)\.)"),
        std::regex(R"(Error allocating frame buffer \(-?\d+ bytes\)\.)"),
        std::regex(R"(Insufficient memory!)"),
    };
    for (const auto& r : known)
        if (std::regex_match(line, r)) return true;
    return false;
}

void expect_only_known_lines(const std::string& output) {
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) EXPECT_TRUE(known_line(line)) << "unexpected output: " << line;
    EXPECT_TRUE(output.empty() || output.back() == '\n') << output;
}

class RealFile : public ::testing::TestWithParam<std::string> {};

TEST_P(RealFile, PlaysAWholePassFromMemoryAndFromDisk) {
    if (GetParam().empty()) GTEST_SKIP() << "the shared corpus is not there";
    const Pass disk = play_file(GetParam(), true, false);
    ASSERT_EQ(disk.load_code, 0) << disk.output;
    EXPECT_EQ(disk.end, one_pass::PassEnd::done);
    EXPECT_GT(disk.pictures, 0);
    expect_only_known_lines(disk.output);

    const Pass memory = play_file(GetParam(), false, false);
    if (memory.output.find("Error reading file (EOF)\n") != std::string::npos) {
        // the header's size runs past the end of the file: only disk play
        EXPECT_LT(testing_support::read_file(GetParam()).size(), player.flc_header.size);
        return;
    }
    ASSERT_EQ(memory.load_code, 0) << memory.output;
    EXPECT_EQ(memory.end, one_pass::PassEnd::done);
    expect_only_known_lines(memory.output);
    // a file whose header's size is its length holds the same frames either way
    if (testing_support::read_file(GetParam()).size() == player.flc_header.size) {
        EXPECT_EQ(memory.pictures, disk.pictures);
        ASSERT_FALSE(memory.shown.empty());
        ASSERT_FALSE(disk.shown.empty());
        EXPECT_TRUE(memory.shown.back().indices == disk.shown.back().indices) << "last pictures differ";
        EXPECT_TRUE(memory.shown.back().dac == disk.shown.back().dac) << "last palettes differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, RealFile, ::testing::ValuesIn(files_or_placeholder("flic")),
                         [](const auto& info) { return test_name(info.param); });

class DamagedFile : public ::testing::TestWithParam<std::string> {};

TEST_P(DamagedFile, PlaysThroughBothWaysWithOnlyThePlayersMessages) {
    if (GetParam().empty()) GTEST_SKIP() << "the shared corpus is not there";
    for (bool from_disk : {false, true}) {
        SCOPED_TRACE(from_disk ? "from disk" : "from memory");
        const Pass pass = play_file(GetParam(), from_disk, false);
        expect_only_known_lines(pass.output);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, DamagedFile, ::testing::ValuesIn(files_or_placeholder("fuzzed")),
                         [](const auto& info) { return test_name(info.param); });

} // namespace
