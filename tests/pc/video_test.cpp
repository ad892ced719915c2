// BIOS video int 10h on the 80x25 page, and the screen dump's picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/screen.h"
#include "pc/wait.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Each call starts from a fresh Regs, so only the screen's own state carries over from one call to
// the next. The registers are returned as int10 left them, which is how the tests read the cursor
// from DX and a cell from AX.
pc::Regs call(uint8_t ah, uint8_t al, uint16_t bx, uint16_t cx, uint16_t dx) {
    pc::Regs r;
    r.set_ah(ah);
    r.set_al(al);
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    pc::int10(r);
    return r;
}

// Gives each row its own letter, row 0 'A', row 1 'B' and so on, so that after a scroll the text
// of a row tells which row it came from.
void fill_rows() {
    for (int row = 0; row < pc::screen_rows; ++row)
        for (int column = 0; column < pc::screen_columns; ++column)
            pc::screen_put(row, column, uint8_t('A' + row), 0x07);
}

TEST(Int10, SetsAndReadsTheCursorOnPageZeroOnly) {
    pc::test::screen_reset();
    call(0x02, 0, 0x0000, 0, 0x0A14);  // row 10, column 20
    pc::Regs r = call(0x03, 0, 0, 0, 0);
    EXPECT_EQ(r.dx, 0x0A14);
    // BH names the page, so 0x0100 in BX asks for page 1 and the cursor of page 0 has to stay put.
    call(0x02, 0, 0x0100, 0, 0x0102);  // page 1: nothing
    EXPECT_EQ(call(0x03, 0, 0, 0, 0).dx, 0x0A14);
    // Row 0x30 (48) and column 0x70 (112) are clipped separately, to 0x18 (24) and 0x4F (79).
    call(0x02, 0, 0, 0, 0x3070);  // beyond the page: clipped
    EXPECT_EQ(call(0x03, 0, 0, 0, 0).dx, 0x184F);
}

TEST(Int10, WritesCharacterAndAttributeWithACountWithoutMovingTheCursor) {
    pc::test::screen_reset();
    call(0x02, 0, 0, 0, 0x004E);  // row 0, column 78
    // BL is the attribute and CX the count: from column 78 two characters fill row 0, and the
    // other two wrap to columns 0 and 1 of row 1.
    call(0x09, '#', 0x001E, 4, 0);
    EXPECT_EQ(pc::test::screen_row_text(0), std::string(78, ' ') + "##");
    EXPECT_EQ(pc::test::screen_row_text(1), "##");
    EXPECT_EQ(pc::test::screen_attribute(1, 1), 0x1E);
    EXPECT_EQ(call(0x03, 0, 0, 0, 0).dx, 0x004E);
    call(0x02, 0, 0, 0, 0x184F);  // the last cell: the count stops at the end of the page
    call(0x09, '$', 0x0007, 500, 0);
    EXPECT_EQ(pc::screen.cells[24][79].character, '$');
}

TEST(Int10, ReadsTheCharacterAndAttributeUnderTheCursor) {
    pc::test::screen_reset();
    call(0x02, 0, 0, 0, 0x0305);  // row 3, column 5
    call(0x09, 'k', 0x001E, 1, 0);
    // AH is the attribute 0x1E, AL the character 0x6B, 'k'.
    EXPECT_EQ(call(0x08, 0, 0, 0, 0).ax, 0x1E6B);
    call(0x02, 0, 0, 0, 0x0306);
    EXPECT_EQ(call(0x08, 0, 0, 0, 0).ax, 0x0720) << "a blank cell of the reset page";
}

TEST(Int10, ScrollsOrClearsARectangle) {
    struct Case {
        const char* name;
        uint8_t lines;
        // Row in the high byte, column in the low byte, both corners inclusive: 0x0000 to 0x024F
        // is rows 0-2, columns 0-79.
        uint16_t upper_left, lower_right;
        // An empty string means the whole row is blank; otherwise only the first four columns are
        // compared.
        const char* rows[4];  // rows 0..3 afterwards
        // Stays 0x07 from fill_rows unless the call blanks that cell, which then takes the 0x4F
        // passed in BH.
        uint8_t fill_attribute_at_row3_col0;
    };
    // In the columns 1-2 case the B's of row 1 move up into row 0, giving "ABBA", and leave blanks
    // behind, giving "B  B". The last case has its upper row 2 below its lower row 1, so nothing
    // changes.
    const Case cases[] = {
        {"one line over rows 0-2, all columns", 1, 0x0000, 0x024F, {"BBBB", "CCCC", "", "DDDD"}, 0x07},
        {"clear with 0 lines", 0, 0x0000, 0x014F, {"", "", "CCCC", "DDDD"}, 0x07},
        {"columns 1-2 only", 1, 0x0001, 0x0102, {"ABBA", "B  B", "CCCC", "DDDD"}, 0x07},
        {"lower right beyond the page is clipped", 0, 0x0300, 0x1950, {"AAAA", "BBBB", "CCCC", ""}, 0x4F},
        {"empty rectangle", 0, 0x0200, 0x0100, {"AAAA", "BBBB", "CCCC", "DDDD"}, 0x07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::test::screen_reset();
        fill_rows();
        call(0x06, c.lines, 0x4F00, c.upper_left, c.lower_right);
        for (int row = 0; row < 4; ++row) {
            std::string expected = c.rows[row];
            std::string actual = pc::test::screen_row_text(row).substr(0, 4);
            if (expected.empty()) EXPECT_EQ(pc::test::screen_row_text(row), "") << row;
            else EXPECT_EQ(actual, expected) << row;
        }
        EXPECT_EQ(pc::test::screen_attribute(3, 0), c.fill_attribute_at_row3_col0);
    }
}

TEST(ScreenPicture, ShowsCursorRowsAndAttributes) {
    pc::test::screen_reset();
    pc::screen_put(0, 0, 'H', 0x1E);
    pc::screen_put(0, 1, 0xB0, 0x07);  // light shade
    pc::screen_set_cursor(2, 4);
    // The picture counts from 1: the cursor set at row 2, column 4 shows as "3 5", and the rows
    // are labelled 01 to 25.
    std::string picture = pc::screen_picture();
    EXPECT_EQ(picture.substr(0, picture.find('\n')), "cursor 3 5");
    EXPECT_NE(picture.find("\n01|H\xe2\x96\x91" + std::string(78, ' ') + "|\n"), std::string::npos);
    // The attribute rows carry two hex digits a cell, here 1E for the 'H' and 07 for the shade.
    EXPECT_NE(picture.find("\nattributes\n01|1E07" ), std::string::npos);
    EXPECT_NE(picture.find("\n25|" + std::string(80, ' ') + "|\n"), std::string::npos);
}

// The headless console's text log: what the sysop's texts become as plain lines in
// MOS_CONSOLE_LOG's file. Each case is written in pieces, with a wait of the program between them.
TEST(HeadlessTextLog, KeepsTheLinesAsTheScreenWouldShowThem) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // a wait of the program after each
        std::string expected;
    } cases[] = {
        {"line ends", {"COM1 waits for a caller ...\r\nCOM1: caller connected\r\n"},
         "COM1 waits for a caller ...\nCOM1: caller connected\n"},
        {"empty lines and bells leave nothing", {"\a\a\r\n\n\r\n   \r\n"}, ""},
        {"backspace wipes as on the screen", {"abc\b \bd\r\n"}, "abd\n"},
        {"CR goes back to the start", {"one\rtwo\r\n"}, "two\n"},
        {"tab to the next multiple of 8", {"a\tb\r\n"}, "a       b\n"},
        {"ANSI sequences dropped", {"x\x1b[1;37my\x1b[0m\r\n"}, "xy\n"},
        {"CP437 as UTF-8", {"\xB3 \x82 \xDB\r\n"}, "\xE2\x94\x82 \xC3\xA9 \xE2\x96\x88\n"},
        {"a question is written when the program waits", {"Press (Enter): ", "\r\n"}, "Press (Enter):\n"},
        {"a wait ends the line so far", {"Error: Can't ", "open: X\r\n"}, "Error: Can't\nopen: X\n"},
        {"nothing written, nothing in the file", {}, ""},
    };
    // mkstemp replaces the X's inside this string's own buffer, so path_text must live as long as
    // path is used.
    std::string path_text = (std::filesystem::temp_directory_path() / "acdoor-text-log-XXXXXX").string();
    char* path = path_text.data();
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("MOS_CONSOLE", "none", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before each case, so that nothing an earlier case left can count as this one's
        // output.
        std::ofstream(path, std::ios::trunc).close();
        setenv("MOS_CONSOLE_LOG", path, 1);
        pc::console_start();
        for (const std::string& piece : c.pieces) {
            pc::console_text_written(piece);
            // Acts as the program's wait: text still without a line end becomes a line of its own
            // here, and a line end arriving in the next piece adds no empty line.
            pc::run_before_wait_hooks();
        }
        pc::console_stop();
        std::stringstream got;
        // Streaming an empty file sets the fail bit on got, but str() still returns "", which is
        // what the cases without output expect.
        got << std::ifstream(path).rdbuf();
        EXPECT_EQ(got.str(), c.expected);
    }
    // Written, but the line's end never came: the stop writes it.
    std::ofstream(path, std::ios::trunc).close();
    // MOS_CONSOLE_LOG still holds the path set in the loop. No wait hooks run this time, so only
    // console_stop can finish the line.
    pc::console_start();
    pc::console_text_written("Runtime error 200 at 0000:0000.");
    pc::console_stop();
    std::stringstream got;
    got << std::ifstream(path).rdbuf();
    EXPECT_EQ(got.str(), "Runtime error 200 at 0000:0000.\n");
    // The environment stops naming the file before it is removed.
    setenv("MOS_CONSOLE_LOG", "none", 1);
    unlink(path);
}

}  // namespace
