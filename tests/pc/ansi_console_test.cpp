// DOS standard output through ANSI.SYS: bytes in, cells, attributes and cursor out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/ansi_console.h"
#include "pc/console_device.h"
#include "pc/screen.h"

namespace {

// Feeds byte strings to the console device and compares the screen they leave: characters,
// attributes and cursor. Most behaviour sits in one table, where an AnsiCase holds the bytes and
// its CellChecks name the cells to look at; two separate tests cover the fill colour of scrolling
// and clearing. Screen and console keep their state between writes, so both are reset before each
// string. The tables count rows and columns from 1, as the escape sequences do, while the screen's
// arrays count from 0.
struct CellCheck {
    int row, column;     // counted from 1
    const char* text;    // characters expected from there on
    uint8_t attribute;   // of each of those characters
};

// Only the listed cells are compared, so a stray character elsewhere on the screen goes unnoticed
// unless a check covers it.
struct AnsiCase {
    const char* name;
    std::string bytes;
    std::vector<CellCheck> cells;
    int cursor_row, cursor_column;  // counted from 1
};

// Exactly one screen row: after 80 of these the next character has to wrap.
std::string row_of(char ch) { return std::string(80, ch); }

TEST(AnsiConsole, RendersBytesAsAnsiSysDoes) {
    // Attributes hold the background in the high digit and the foreground in the low one. In the
    // colour case 1;33;44 gives 0x1E, bright yellow on blue; for X, red on black reversed is 0x40,
    // and blink adds 0x80, making 0xC0. In the last case 38;5;1 leaves the attribute at 7, so its
    // 5 is not taken as blink.
    const std::vector<AnsiCase> cases = {
        {"colour fixture",
         "\x1b[2J\x1b[1;33;44mHi\x1b[0m \x1b[31mR\x1b[5;7mX\x1b[0;32;41mG\x1b[m.",
         {{1, 1, "Hi", 0x1E}, {1, 3, " ", 0x07}, {1, 4, "R", 0x04}, {1, 5, "X", 0xC0},
          {1, 6, "G", 0x42}, {1, 7, ".", 0x07}},
         1, 8},
        {"cursor position H and f, defaults and clipping",
         "\x1b[3;10HA\x1b[5fB\x1b[HC\x1b[99;99H",
         {{3, 10, "A", 7}, {5, 1, "B", 7}, {1, 1, "C", 7}},
         25, 80},
        {"moves A B C D stop at the edges",
         "\x1b[10;10H\x1b[2A*\x1b[3B*\x1b[5C*\x1b[20D*\x1b[99A\x1b[99D+",
         {{8, 10, "*", 7}, {11, 11, "*", 7}, {11, 17, "*", 7}, {11, 1, "*", 7}, {1, 1, "+", 7}},
         1, 2},
        {"save and restore",
         "\x1b[4;4H\x1b[s\x1b[20;20Hx\x1b[uy",
         {{4, 4, "y", 7}, {20, 20, "x", 7}},
         4, 5},
        {"erase line from the cursor with the current attribute",
         "abcdef\r\x1b[3C\x1b[44m\x1b[K",
         {{1, 1, "abc", 0x07}, {1, 4, "   ", 0x17}, {1, 80, " ", 0x17}},
         1, 4},
        {"control characters",
         "ab\bX\tT\r\nnext\x07",
         {{1, 1, "aX      T", 7}, {2, 1, "next", 7}},
         2, 5},
        {"other control codes are glyphs",
         std::string("\x01\x02\x1a", 3),
         {{1, 1, "\x01\x02\x1a", 7}},
         1, 4},
        {"wrap at column 80 and scroll from row 25",
         "\x1b[25;1H" + row_of('z') + "w",
         {{24, 1, "zzzzzzzzzz", 7}, {25, 1, "w", 7}},
         25, 2},
        {"unknown and broken sequences leave nothing",
         "\x1b[?25l\x1b[6n\x1b[=7h\x1bXa\x1b[12;\rb\x1b[38;5;1mc\x1b[0 q",
         {{1, 1, "bc", 7}, {1, 3, " ", 7}},
         1, 3},
    };
    for (const AnsiCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the resets a case would inherit the last one's colours: the erase-line case ends
        // with a blue background, and the next expects attribute 7.
        pc::test::screen_reset();
        pc::test::ansi_console_reset();
        pc::console_device_write(c.bytes.data(), c.bytes.size());
        for (const CellCheck& check : c.cells) {
            std::string text = check.text;
            for (size_t i = 0; i < text.size(); ++i) {
                // A check's text runs to the right along one row, so it must fit between its
                // column and column 80.
                const pc::ScreenCell& cell = pc::screen.cells[check.row - 1][check.column - 1 + int(i)];
                EXPECT_EQ(char(cell.character), text[i]) << "row " << check.row << " column " << check.column + int(i);
                EXPECT_EQ(cell.attribute, check.attribute) << "row " << check.row << " column " << check.column + int(i);
            }
        }
        EXPECT_EQ(pc::screen.cursor_row + 1, c.cursor_row);
        EXPECT_EQ(pc::screen.cursor_column + 1, c.cursor_column);
    }
}

TEST(AnsiConsole, ScrollTakesTheFillFromTheCellUnderTheCursor) {
    pc::test::screen_reset();
    pc::test::ansi_console_reset();
    // The blank puts attribute 0x17 in row 25, column 1, and the backspace returns the cursor onto
    // it before the line feed scrolls. Without the backspace the cursor would stand on an
    // untouched 0x07 cell, and the fill could not be told from the default.
    const std::string bytes = "top\x1b[25;1H\x1b[44m \b\n";
    pc::console_device_write(bytes.data(), bytes.size());
    EXPECT_EQ(pc::test::screen_row_text(0), "");  // "top" scrolled off
    EXPECT_EQ(pc::test::screen_attribute(24, 0), 0x17);
    // The last column counts too: the fill covers the whole new row, not just the cell it was
    // taken from.
    EXPECT_EQ(pc::test::screen_attribute(24, 79), 0x17);
    EXPECT_EQ(pc::test::screen_attribute(23, 0), 0x17);  // the blue blank moved up with its row
    // The neighbour keeps its old colour, so scrolling moves the row unchanged and fills only the
    // new one.
    EXPECT_EQ(pc::test::screen_attribute(23, 1), 0x07);
}

TEST(AnsiConsole, ClearsTheWholeScreenAndCountsBells) {
    pc::test::screen_reset();
    pc::test::ansi_console_reset();
    // Clearing uses the current attribute, grey on red, 0x47, and also brings the cursor home from
    // row 5, column 5.
    const std::string bytes = "junk\x1b[5;5H\x1b[41m\x1b[2J\a\a";
    pc::console_device_write(bytes.data(), bytes.size());
    EXPECT_EQ(pc::test::screen_row_text(0), "");
    EXPECT_EQ(pc::test::screen_attribute(12, 40), 0x47);
    EXPECT_EQ(pc::screen.cursor_row, 0);
    // Read after the two bells, so this also shows that a bell does not move the cursor.
    EXPECT_EQ(pc::screen.cursor_column, 0);
    // An exact 2 needs the count to start from zero in this test.
    EXPECT_EQ(pc::ansi_console_bells(), 2u);
}

}  // namespace
