// The manual pages point to one another: each page's SEE ALSO names every
// other program of the package, so that a reader of any one finds the rest.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(ManualPages, EachSeeAlsoNamesEveryOtherProgram) {
    std::vector<std::string> pages;
    for (const auto& e : fs::directory_iterator(SOURCE_DIR "/man"))
        if (e.path().extension() == ".1") pages.push_back(e.path().stem().string());
    ASSERT_GE(pages.size(), 10u);
    for (const std::string& page : pages) {
        const std::string text = testing_support::read_text(SOURCE_DIR "/man/" + page + ".1");
        const size_t at = text.find(".SH SEE ALSO");
        ASSERT_NE(at, std::string::npos) << page;
        const std::string see_also = text.substr(at, text.find(".SH", at + 3) - at);
        for (const std::string& other : pages) {
            if (other == page) continue;
            EXPECT_NE(see_also.find(".BR " + other + " (1)"), std::string::npos) << page << " does not name " << other;
        }
    }
}

} // namespace
