// The terminal picture's status line: the file's name in it is shown as the
// title shows it, so that a name cannot retitle or recolour the terminal the
// picture is drawn in, and a line cut to the terminal's width is never cut
// inside a character.
#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"
#include "host/picture_status.h"
#include "inspect/pc_inspect.h"
#include "pc/desktop_hints.h"
#include "support/test_support.h"

namespace {

std::string status_line(const std::string& title, int columns) {
    pc::install(testing_support::scripted_pc());
    pc::set_window_title(title);
    host::PictureStatus status;
    return status.take_line(host::TerminalSize{columns, 30}, true);
}

// What the line writes after its own cursor move and colour reset.
std::string shown_text(const std::string& line) {
    const size_t from = line.find("\x1b[0m");
    const size_t to = line.rfind("\x1b[K");
    if (from == std::string::npos || to == std::string::npos || to < from + 4) return "<no text in " + line + ">";
    return line.substr(from + 4, to - from - 4);
}

TEST(PictureStatusLine, TheNameIsShownEscaped) {
    const std::string text = shown_text(status_line("Cinerun - \x1b]2;owned\x07\x1b[31m\xc3\xa9t\xe9.flc", 100));
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
    EXPECT_EQ(text, "Cinerun - \\e]2;owned\\a\\e[31m\xc3\xa9t\\xE9.flc");
}

TEST(PictureStatusLine, ACutLineEndsOnAWholeCharacter) {
    // every cut of a name of two-byte characters, at every width
    for (int columns = 12; columns < 24; ++columns) {
        SCOPED_TRACE(columns);
        const std::string text = shown_text(status_line("Cinerun - \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", columns));
        EXPECT_TRUE(base::valid_utf8(text)) << text;
        EXPECT_LE(text.size(), size_t(columns - 1));
    }
}

} // namespace
