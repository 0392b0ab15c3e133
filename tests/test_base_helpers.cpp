// The project's one copy of each small helper.
#include <gtest/gtest.h>

#include <string>

#include "base/shown_name.h"
#include "base/utf8.h"

namespace {

TEST(ShownName, EscapesWhatATerminalWouldObeyAndKeepsPrintableText) {
    // Valid UTF-8 alone does not keep a character: C2 9B is well formed but encodes a control
    // character, so it is escaped. Backslashes are doubled, so a name's own backslash differs from
    // an escape.
    struct Case {
        std::string name;
        const char* shown;
    } cases[] = {
        {"anim.flc", "anim.flc"},
        {"caf\xC3\xA9 \xE2\x96\x88.flc", "caf\xC3\xA9 \xE2\x96\x88.flc"},
        {"\x1B]2;owned\a\x1B[31mx.flc", "\\e]2;owned\\a\\e[31mx.flc"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {"bad\xFF\xFEutf8.flc", "bad\\xFF\\xFEutf8.flc"},
        {"\x7F\x01", "\\x7F\\x01"},
        {"c1\xC2\x9B" "31m", "c1\\xC2\\x9B31m"},
        {"over\xC0\xAFlong", "over\\xC0\\xAFlong"},
        {"back\\slash", "back\\\\slash"},
        {"cut\xE2\x96", "cut\\xE2\\x96"},
    };
    for (const Case& c : cases) EXPECT_EQ(base::shown_name(c.name), c.shown);
}

TEST(Utf8, EncodesAndChecks) {
    std::string s;
    // One character for each encoded length, from one byte to four.
    for (char32_t c : {U'A', U'\u00E9', U'\u2588', U'\U0001F600'}) base::append_utf8(s, c);
    EXPECT_EQ(s, "A\xC3\xA9\xE2\x96\x88\xF0\x9F\x98\x80");
    EXPECT_TRUE(base::valid_utf8(s));
    // In order: an impossible byte, a cut sequence, a surrogate, a value above U+10FFFF and an
    // overlong form.
    for (const char* bad : {"\xFF", "\xC3", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x80\x80"})
        EXPECT_FALSE(base::valid_utf8(bad)) << bad;
}

}  // namespace
