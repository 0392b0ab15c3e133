// Every picture of every real file against an independent decoder: the
// palette indices frame for frame, and the colours to 6 bits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "corpus_fixture.h"
#include "support/test_support.h"

namespace {

class AgainstFfmpeg : public ::testing::TestWithParam<std::string> {};

TEST_P(AgainstFfmpeg, SamePicturesAndColours) {
    const std::string& path = GetParam();
    if (path.empty()) GTEST_SKIP() << "the shared corpus is not there";
    if (!corpus_fixture::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    corpus_fixture::Pass ours = corpus_fixture::play_file(path, false, true);
    // a header size beyond the end of the file keeps a file out of memory;
    // from disk it plays
    if (ours.output.find("Error reading file (EOF)\n") != std::string::npos)
        ours = corpus_fixture::play_file(path, true, true);
    ASSERT_EQ(ours.load_code, 0) << ours.output;
    std::vector<uint8_t> theirs = corpus_fixture::ffmpeg_pal8(path);
    if (theirs.empty()) {
        // ffmpeg drops a frame cut short by the end of the file, where the
        // player shows what arrived: ffmpeg then gets the file made whole
        // with zeros up to its header's size.
        std::vector<uint8_t> bytes = testing_support::read_file(path);
        if (bytes.size() < player.flc_header.size) {
            bytes.resize(player.flc_header.size, 0);
            theirs = corpus_fixture::ffmpeg_pal8(testing_support::write_file("whole.flc", bytes));
        }
    }
    if (theirs.empty()) GTEST_SKIP() << "ffmpeg decodes no picture of this file";
    const size_t picture = size_t(ours.width) * size_t(ours.height);
    const size_t frame = picture + 1024;
    ASSERT_EQ(theirs.size() % frame, 0u);
    const size_t count = theirs.size() / frame;
    EXPECT_EQ(size_t(ours.pictures), count);
    for (size_t f = 0; f < count && f < ours.shown.size(); ++f) {
        const uint8_t* t = theirs.data() + f * frame;
        const corpus_fixture::Shown& s = ours.shown[f];
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < picture; ++i)
            if (s.indices[i] != t[i] && differ++ == 0) first = i;
        EXPECT_EQ(differ, 0u) << "picture " << f + 1 << ": first at x " << first % ours.width << " y "
                              << first / ours.width;
        // only the entries the picture uses are shown
        std::vector<bool> used(256, false);
        for (size_t i = 0; i < picture; ++i) used[s.indices[i]] = true;
        int colour_differ = 0;
        for (int e = 0; e < 256; ++e) {
            if (!used[e]) continue;
            const uint8_t* entry = t + picture + 4 * e;
            const uint8_t rgb[3] = {uint8_t(entry[2] >> 2), uint8_t(entry[1] >> 2), uint8_t(entry[0] >> 2)};
            for (int k = 0; k < 3; ++k)
                if (s.dac[3 * e + k] != rgb[k]) ++colour_differ;
        }
        EXPECT_EQ(colour_differ, 0) << "picture " << f + 1;
        if (differ || colour_differ) break;
    }
}

std::vector<std::string> corpus() {
    std::vector<std::string> files = testing_support::corpus_files("flic");
    if (files.empty()) files.push_back("");
    return files;
}

INSTANTIATE_TEST_SUITE_P(Corpus, AgainstFfmpeg, ::testing::ValuesIn(corpus()), [](const auto& info) {
    std::string name = info.param.empty() ? "none" : info.param.substr(info.param.find_last_of('/') + 1);
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

} // namespace
