// The PC's INT 10h text services over the colour text buffer at B800:0000.
#include <gtest/gtest.h>

#include "tex_fixtures.h"

namespace {

using namespace tex_fixtures;

// Issues INT 10h with AH choosing the service. The registers come in by value, so a caller's set
// stays as it was and what the service gives back is read from the returned copy.
pc::Regs video(uint8_t ah, pc::Regs r = {}) {
    r.set_ah(ah);
    pc::int86(0x10, r);
    return r;
}

// Takes rows and columns from 1, as the tests count them, while the service counts from 0: row 25,
// column 80 goes out as DH 24, DL 79.
void set_cursor(int row, int column) {
    pc::Regs r;
    r.set_dh(uint8_t(row - 1));
    r.set_dl(uint8_t(column - 1));
    video(0x02, r);
}

// Writes count copies from the cursor onwards and leaves the cursor where it is, so set_cursor has
// to come first.
void put(uint8_t ch, uint8_t attribute, uint16_t count = 1) {
    pc::Regs r;
    r.set_al(ch);
    r.set_bl(attribute);
    r.set_cx(count);
    video(0x09, r);
}

// Unlike put, each call moves the cursor on, and control characters such as \r, \n, \b and \a act
// instead of being drawn.
void teletype(std::string_view s) {
    for (char c : s) {
        pc::Regs r;
        r.set_al(uint8_t(c));
        video(0x0E, r);
    }
}

void set_mode(uint8_t mode) {
    pc::Regs r;
    r.set_al(mode);
    video(0x00, r);
}

TEST(TextScreen, ModeThreeClearsTheBufferAndHomesTheCursor) {
    pc::install(tex_pc());
    set_cursor(10, 10);
    put('x', 0x4F, 30);
    set_mode(3);
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(row_text(row), std::string(80, ' ')) << row;
        EXPECT_TRUE(row_attribute_is(row, 0x07)) << row;
    }
    pc::Regs r = video(0x03);
    EXPECT_EQ(r.dh(), 0);
    EXPECT_EQ(r.dl(), 0);
    // The cursor shape, CH first and CL last scan line: 6 to 7, an underline.
    EXPECT_EQ(r.cx(), 0x0607);
}

TEST(TextScreen, CursorAndShapeAreReadBackAsSet) {
    pc::install(tex_pc());
    set_cursor(25, 80);
    pc::Regs shape;
    shape.set_cx(0x2000); // hidden
    video(0x01, shape);
    pc::Regs r = video(0x03);
    EXPECT_EQ(r.dh(), 24);
    EXPECT_EQ(r.dl(), 79);
    EXPECT_EQ(r.cx(), 0x2000);
    EXPECT_EQ(cursor_row(), 25);
    EXPECT_EQ(cursor_column(), 80);
}

TEST(TextScreen, CharacterAndAttributeRunOnWithoutMovingTheCursor) {
    pc::install(tex_pc());
    set_cursor(3, 78);
    // Five cells from column 78 take columns 78 to 80 of row 3, then 1 and 2 of row 4; column 3
    // must keep its old attribute.
    put(205, 0x79, 5);
    EXPECT_EQ(row_text(3).substr(77), std::string(3, char(205)));
    EXPECT_EQ(row_text(4).substr(0, 3), std::string(2, char(205)) + " ");
    EXPECT_EQ(attribute_at(3, 78), 0x79);
    EXPECT_EQ(attribute_at(4, 2), 0x79);
    EXPECT_EQ(attribute_at(4, 3), 0x07);
    EXPECT_EQ(cursor_row(), 3);
    EXPECT_EQ(cursor_column(), 78);
    // past the last cell nothing is written
    set_cursor(25, 79);
    put('z', 0x12, 500);
    EXPECT_EQ(row_text(25).substr(78), "zz");
    // Service 08h reads the cell under the cursor, which is still at column 79 after the write.
    pc::Regs read = video(0x08);
    EXPECT_EQ(read.al(), 'z');
    EXPECT_EQ(read.ah(), 0x12);
}

TEST(TextScreen, TeletypeWrapsAtColumn80AndScrollsAtTheLastRow) {
    pc::install(tex_pc());
    set_cursor(1, 1);
    put('A', 0x1E);
    set_cursor(25, 79);
    // "ab" fills columns 79 and 80, and "c" needs a new row, so the screen scrolls: "ab" ends on
    // row 24, "cd" on row 25.
    teletype("abcd");
    // the screen moved up a row: row 1's old content is gone
    EXPECT_EQ(row_text(24).substr(78), "ab");
    EXPECT_EQ(row_text(25).substr(0, 3), "cd ");
    EXPECT_EQ(row_text(1)[0], ' ');
    EXPECT_EQ(cursor_row(), 25);
    EXPECT_EQ(cursor_column(), 3);
    // Both line feeds come on the last row and scroll once each, taking "ab" from row 24 to row
    // 22.
    teletype("\r\n\n");
    EXPECT_EQ(cursor_row(), 25);
    EXPECT_EQ(cursor_column(), 1);
    EXPECT_EQ(row_text(22).substr(78), "ab");
    teletype("xy\b");
    EXPECT_EQ(cursor_column(), 2);
}

TEST(TextScreen, BellSoundsAndShowsNothing) {
    pc::install(tex_pc());
    set_cursor(5, 5);
    uint64_t before = pc::bell_count();
    teletype("\a\a");
    EXPECT_EQ(pc::bell_count(), before + 2);
    EXPECT_EQ(row_text(5), std::string(80, ' '));
    EXPECT_EQ(cursor_column(), 5);
}

// The window's edges are inclusive and count from 1; zero lines blanks the whole window.
struct ScrollCase {
    const char* what;
    uint8_t ah, lines;
    int top, left, bottom, right;
    // the rows 1 to 6 of column 2 afterwards (column 1 is outside every window)
    const char* column2;
};

TEST(TextScreen, ScrollWindowsUpAndDown) {
    const ScrollCase cases[] = {
        {"up one", 0x06, 1, 1, 2, 6, 80, "bcdef "},
        {"down two", 0x07, 2, 1, 2, 6, 80, "  abcd"},
        {"up, part of the rows", 0x06, 1, 2, 2, 4, 80, "acd ef"},
        {"clear", 0x06, 0, 1, 2, 6, 80, "      "},
        {"more lines than the window", 0x07, 9, 3, 2, 5, 80, "ab   f"},
    };
    for (const auto& c : cases) {
        pc::install(tex_pc());
        for (int row = 1; row <= 6; ++row) {
            set_cursor(row, 1);
            // The letter goes into columns 1 and 2, so a scroll that strays left of the window
            // shows in column 1.
            put(uint8_t('a' + row - 1), 0x07, 2);
        }
        pc::Regs r;
        r.set_al(c.lines);
        r.set_bh(0x5A);
        r.set_ch(uint8_t(c.top - 1));
        r.set_cl(uint8_t(c.left - 1));
        r.set_dh(uint8_t(c.bottom - 1));
        r.set_dl(uint8_t(c.right - 1));
        video(c.ah, r);
        std::string col1, col2;
        for (int row = 1; row <= 6; ++row) {
            col1.push_back(row_text(row)[0]);
            col2.push_back(row_text(row)[1]);
        }
        EXPECT_EQ(col2, c.column2) << c.what;
        EXPECT_EQ(col1, "abcdef") << c.what;
    }
    // blank rows take the attribute given
    EXPECT_EQ(attribute_at(3, 2), 0x5A);
}

TEST(TextScreen, TextOfTheScreenIsUtf8WithoutTrailingSpaces) {
    pc::install(tex_pc());
    set_cursor(1, 1);
    put(205, 0x07, 2);
    set_cursor(1, 3);
    put('A', 0x07);
    set_cursor(2, 2);
    put(1, 0x07);
    std::string text = pc::text_screen_text();
    // Leading spaces stay, and every row ends in a newline, the 23 empty ones included.
    std::string expect = "\u2550\u2550A\n \u263A\n" + std::string(23, '\n');
    EXPECT_EQ(text, expect);
}

TEST(TextScreen, GraphicsModeLeavesTheTextBufferAlone) {
    pc::install(tex_pc());
    set_mode(0x13);
    set_cursor(1, 1);
    put('q', 0x07);
    set_mode(3);
    set_cursor(1, 1);
    put('t', 0x07);
    EXPECT_EQ(row_text(1)[0], 't');
}

} // namespace
