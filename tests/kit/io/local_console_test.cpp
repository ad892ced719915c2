// The local console on the machine's screen and keyboard: the BIOS writer's rules, the window,
// the attribute and clear operations, the two halves of an extended key, the two channels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/io/local_console.h"
#include "pc/ansi_console.h"
#include "pc/bios.h"
#include "pc/keyboard.h"
#include "pc/runtime.h"
#include "pc/screen.h"

namespace {

// Rows 1..25 hold "A".. "Y" in column 1, so that a scroll shows which rows moved.
void mark_rows() {
    pc::test::screen_reset();
    // Screen cells count rows and columns from 0, while local_gotoxy and the cursor functions
    // count from 1; index 0 is row 1 and holds "A".
    for (int row = 0; row < pc::screen_rows; ++row) pc::screen_put(row, 0, uint8_t('A' + row), 0x07);
}

// Only characters are collected, not attributes. A row blanked by a scroll shows up as a space,
// and the rows below the window keep their letters.
std::string first_column() {
    std::string column;
    for (int row = 0; row < pc::screen_rows; ++row) column += char(pc::screen.cells[row][0].character);
    return column;
}

void write(const std::string& text) { local_screen_write(text.data(), text.size()); }

struct WriterCase {
    const char* name;
    int window;               // window_bottom
    int column, row;          // cursor before
    std::string text;
    int end_column, end_row;  // cursor after
    std::string rows;         // first column of rows 1..25 afterwards ("" = unchanged)
};

// Every row redraws the letters, sets the window and cursor, writes the text and compares the
// final state. With the window ending at row 23, a scroll moves B to W up one row, blanks row 23
// and leaves X and Y in rows 24 and 25.
TEST(BiosWriter, FollowsItsRulesForEachControlCharacterAndTheWindow) {
    const std::string marked = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    // Tab stops lie on multiples of 8, so column 1 goes to 8 and column 8 to 16; from 79 the
    // cursor reaches 80 and a second tab leaves it there.
    const std::vector<WriterCase> cases = {
        {"line feed on the window's last row scrolls rows 1-23 only", 23, 5, 23, "\n", 5, 23,
         "BCDEFGHIJKLMNOPQRSTUVW XY"},
        {"line feed above it only moves down", 23, 5, 22, "\n", 5, 23, ""},
        {"line feed on row 25 of the full window scrolls everything", 25, 1, 25, "\n", 1, 25,
         "BCDEFGHIJKLMNOPQRSTUVWXY "},
        {"after column 80 the cursor goes to column 1 of the next row", 23, 80, 10, "x", 1, 11, ""},
        {"column 80 of the window's last row scrolls and stays on that row", 23, 80, 23, "x", 1, 23,
         "BCDEFGHIJKLMNOPQRSTUVW XY"},
        {"carriage return", 25, 40, 3, "\r", 1, 3, ""},
        {"tab from column 1", 25, 1, 1, "\t", 8, 1, ""},
        {"tab from column 8", 25, 8, 1, "\t", 16, 1, ""},
        {"tab from column 79 and 80 stays on the row", 25, 79, 1, "\t\t", 80, 1, ""},
        {"backspace at column 1 does nothing", 25, 1, 4, "\b", 1, 4, ""},
        {"backspace moves back and erases nothing", 25, 5, 4, "\b\b", 3, 4, ""},
        {"the bell does not move the cursor", 25, 7, 7, "\a", 7, 7, ""},
        {"below the window a line feed moves down", 23, 3, 24, "\n", 3, 25, ""},
        {"but never off the last row", 23, 3, 25, "\n", 3, 25, ""},
        {"below the window column 80 scrolls the window, same row", 23, 80, 24, "x", 1, 24,
         "BCDEFGHIJKLMNOPQRSTUVW XY"},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        mark_rows();
        // The window bottom outlasts a write, so each row sets its own instead of inheriting the
        // previous one.
        set_window_bottom(c.window);
        local_gotoxy(c.column, c.row);
        write(c.text);
        EXPECT_EQ(local_wherex(), c.end_column);
        EXPECT_EQ(local_wherey(), c.end_row);
        std::string rows = c.rows.empty() ? marked : c.rows;
        // An "x" written at column 80 never touches column 1, so any difference here comes from
        // scrolling alone.
        std::string seen = first_column();
        EXPECT_EQ(seen, rows);
    }
}

// The attribute is taken when a character is written: "ab" keeps reverse after the switch to
// bright, which affects only what follows.
TEST(BiosWriter, PutsCharactersInTheCurrentAttribute) {
    pc::test::screen_reset();
    full_window();
    local_gotoxy(79, 2);
    attribute_reverse();
    write("ab");
    attribute_bright();
    write("c\x01");
    // "ab" fills columns 79 and 80 of row 2, so the next character wraps to column 1 of row 3.
    EXPECT_EQ(pc::test::screen_row_text(1), std::string(78, ' ') + "ab");
    EXPECT_EQ(pc::test::screen_attribute(1, 78), 0x70);
    EXPECT_EQ(pc::screen.cells[2][0].character, 'c');
    EXPECT_EQ(pc::test::screen_attribute(2, 0), 0x0F);
    EXPECT_EQ(pc::screen.cells[2][1].character, 0x01);  // any other code is a glyph
    EXPECT_EQ(local_wherex(), 3);
}

TEST(BiosWriter, TheBellGoesThroughDos) {
    pc::test::screen_reset();
    bind_local_screen();
    local_gotoxy(10, 5);
    // The bell counter is not reset here, so the test compares it with its earlier value.
    uint32_t bells = pc::ansi_console_bells();
    write("\a");
    EXPECT_EQ(pc::ansi_console_bells(), bells + 1);
    EXPECT_EQ(local_wherex(), 10);
    EXPECT_EQ(local_wherey(), 5);
    EXPECT_EQ(pc::test::screen_row_text(4), "");
}

// Both channels draw on the same screen, but the BIOS writer colours with text_attribute while the
// DOS channel follows the escape sequences in its text.
TEST(Channels, DefaultOutputIsTheBiosWriterAndConsoleOutIsDos) {
    pc::test::screen_reset();
    // Starts the DOS channel from a known state, so that the colour checked at the end comes from
    // this text.
    pc::test::ansi_console_reset();
    bind_local_screen();
    text_attribute = 0x1F;
    local_gotoxy(1, 3);
    pc::write_output("plain");
    // The first sequence moves to row 5, column 1, which is row index 4 below; 1;31 is bright red,
    // attribute 0x0C.
    console_out_write("\x1b[5;1H\x1b[1;31mred");
    EXPECT_EQ(pc::test::screen_row_text(2), "plain");
    EXPECT_EQ(pc::test::screen_attribute(2, 0), 0x1F);
    EXPECT_EQ(pc::test::screen_row_text(4), "red");
    EXPECT_EQ(pc::test::screen_attribute(4, 0), 0x0C);
}

// A zero character announces an extended key, and its scan code follows on the next read. Code
// that reads a 0 must read once more, or the scan code will pass for an ordinary key.
TEST(Keys, AnExtendedKeyComesInTwoHalves) {
    pc::test::keyboard_reset();
    EXPECT_FALSE(local_key_pressed());
    pc::keyboard_push({0, 0x44});  // F10
    pc::keyboard_push({'q', 0x10});
    EXPECT_TRUE(local_key_pressed());
    EXPECT_EQ(read_local_key(), 0);
    // The scan code is parked here between the two reads, so local_key_pressed has to look at it
    // as well as at the BIOS buffer.
    EXPECT_EQ(pending_scan_code, 0x44);
    pc::Regs r;
    r.set_ah(0x00);
    pc::int16(r);  // the BIOS buffer no longer holds F10 ...
    EXPECT_EQ(r.al(), 'q');
    EXPECT_TRUE(local_key_pressed());  // ... yet its second half is still pending
    EXPECT_EQ(read_local_key(), 0x44);
    EXPECT_FALSE(local_key_pressed());
}

TEST(Keys, ReadLocalKeyWaitsForTheKey) {
    pc::test::keyboard_reset();
    pc::test::keyboard_script({{'k', 0x25}});
    EXPECT_EQ(read_local_key(), 'k');
    // An ordinary key leaves no second half, so the next read starts with a new key.
    EXPECT_EQ(pending_scan_code, 0);
}

// The steps build on one another: the cursor set at column 3, row 4 must survive both the clear to
// end of line and the scroll.
TEST(Screen, ClearsScrollsAndMovesWithTheCurrentAttribute) {
    mark_rows();
    text_attribute = 0x1E;
    local_gotoxy(3, 4);
    local_clear_eol();
    EXPECT_EQ(pc::screen.cells[3][0].character, 'D');
    EXPECT_EQ(pc::test::screen_attribute(3, 1), 0x07);
    // Column index 2 is the cursor's column 3, so clearing includes the cursor position and leaves
    // the two columns before it alone.
    EXPECT_EQ(pc::test::screen_attribute(3, 2), 0x1E);
    EXPECT_EQ(pc::test::screen_attribute(3, 79), 0x1E);
    EXPECT_EQ(local_wherex(), 3);
    EXPECT_EQ(local_wherey(), 4);

    set_window_bottom(23);
    scroll_window();
    // Clearing began at column 3, so the letters in column 1 are still there to show the scroll.
    EXPECT_EQ(first_column(), "BCDEFGHIJKLMNOPQRSTUVW XY");
    // The row opened at the bottom of the window takes the current attribute, not the 0x07 of the
    // rows that moved up.
    EXPECT_EQ(pc::test::screen_attribute(22, 0), 0x1E);
    EXPECT_EQ(local_wherey(), 4);  // the cursor stays

    attribute_blink_reverse();
    local_clear_screen();
    EXPECT_EQ(first_column(), std::string(25, ' '));
    // Row 25 lies outside the 23-row window, yet it is cleared too; 0xF0 is reverse 0x70 with the
    // blink bit 0x80.
    EXPECT_EQ(pc::test::screen_attribute(24, 79), 0xF0);
    EXPECT_EQ(local_wherex(), 1);
    EXPECT_EQ(local_wherey(), 1);
    // Clearing the screen leaves the window as it was; only full_window brings back all 25 rows.
    EXPECT_EQ(window_bottom, 23);
    full_window();
    EXPECT_EQ(window_bottom, 25);
}

}  // namespace
