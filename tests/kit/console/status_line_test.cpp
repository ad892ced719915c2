// The sysop's status rows on the machine's screen: each page cell by cell, the columns of the
// normal page, column 80 never written, the display switched off, the cursor put back, the first
// drawing and the removal, the carrier check inside a redraw, and the two formatters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/console/status_line.h"
#include "kit/io/caller_fixture.h"
#include "kit/services/heap_strings.h"

namespace {

using caller_test::CallerTest;

// Works both ways: a short text is filled with blanks, a long one is cut to the width.
std::string padded(std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
}

// An 8-byte Microsoft Binary Format double of a whole non-negative number below 2^32.
std::vector<uint8_t> mbf_of(uint64_t value) {
    // Zero is all zero bytes, exponent included. It has to leave here because it has no top bit to
    // shift into place.
    std::vector<uint8_t> bytes(8, 0);
    if (value == 0) return bytes;
    int bits = 0;
    while ((value >> bits) != 0) ++bits;
    // Brings the highest set bit to bit 55. For 3, which has 2 bits, 3 << 54 puts 0xC0 in byte 6,
    // the mask leaves 0x40, and the exponent byte becomes 0x82.
    uint64_t mantissa = value << (56 - bits);  // the top bit is the hidden one, replaced by the sign
    for (int i = 0; i < 7; ++i) bytes[size_t(i)] = uint8_t(mantissa >> (8 * i));
    bytes[6] &= 0x7F;
    bytes[7] = uint8_t(0x80 + bits);
    return bytes;
}

// Writes the full width, so a short text also wipes what was in the field and a long one cannot
// run into the next field.
void put_user_text(int offset, int width, const std::string& text) {
    std::string field = padded(text, size_t(width));
    std::copy(field.begin(), field.end(), user_record + offset);
}

// Copies as many bytes as it is given, so the vector must have the length of the field: 8 for the
// numbers from mbf_of.
void put_user_bytes(int offset, const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), user_record + offset);
}

// Gives each test the same caller, flags and connection, and checks for the two rows. The helpers
// count rows and columns from 1, as the cursor calls do, while the pc:: screen calls count from 0.
class StatusLineTest : public CallerTest {
protected:
    // The base set-up runs first, since the values here are laid over it. With user_security at 0,
    // row 25 leaves out the caller's history, so a test that wants the history sets a level of its
    // own.
    void SetUp() override {
        CallerTest::SetUp();
        set_sys_flag(display_flag_offset, true);
        set_sys_flag(printer_flag_offset, false);
        set_sys_flag(page_bell_flag_offset, false);
        set_sys_flag(caller_alarm_flag_offset, false);
        set_sys_flag(error_corrected_flag_offset, true);
        set_sysop_flag('N');
        set_sys_text(login_time_text_offset, login_time_text_width, "09:45");
        connect_text = "2400";
        user_name = "JOHN DOE";
        program_name = "AC-DOOR";
        user_security = 0;
        put_user_text(city_offset, city_width, "SPRINGFIELD, IL");
        put_user_text(password_field_offset, password_field_width, "SECRET");
        pcboard_setup.network = false;
        full_window();
        text_attribute = 0x07;
        // Column 80 of both status rows carries a mark no drawing may touch.
        pc::screen_put(23, 79, '#', 0x07);
        pc::screen_put(24, 79, '#', 0x07);
    }

    static char cell(int column, int row) { return char(pc::screen.cells[row - 1][column - 1].character); }
    static uint8_t attribute(int column, int row) { return pc::test::screen_attribute(row - 1, column - 1); }
    // Columns 1 to 79 of a row, blanks included.
    static std::string status_row(int r) { return padded(row(r), 80).substr(0, 79); }

    // The rows are written in 0x70 except where `bright` or the blinking sysop flag say otherwise,
    // and column 80 still holds its mark.
    void expect_status_cells(int sysop_flag_column = 0, int bright_up_to = 0) {
        // Columns start at 1, so 0 for either argument means none. 0xF0 is 0x70 with the blink bit
        // 0x80 added. The flag column is tested last and so wins over the bright range.
        for (int r = 24; r <= 25; ++r) {
            EXPECT_EQ(cell(80, r), '#') << "row " << r;
            for (int c = 1; c <= 79; ++c) {
                uint8_t want = 0x70;
                if (r == 24 && c <= bright_up_to) want = 0x0F;
                if (r == 24 && c == sysop_flag_column) want = 0xF0;
                // An assertion leaves this helper at the first wrong cell instead of reporting up
                // to 158 of them; the calling test goes on.
                ASSERT_EQ(attribute(c, r), want) << "column " << c << " row " << r;
            }
        }
    }
    // A redraw must end with the window cut to rows 1 to 23, which keeps scrolling text off the
    // status rows, and with text_attribute at 0x0F, although SetUp had put 0x07 there.
    void expect_after_redraw(int column, int row) {
        EXPECT_EQ(local_wherex(), column);
        EXPECT_EQ(local_wherey(), row);
        EXPECT_EQ(window_bottom, 23);
        EXPECT_EQ(text_attribute, 0x0F);
        EXPECT_TRUE(status_line_shown);
    }
};

// The left part fills columns 1 to 59, the program name 60 to 66, a blank 67, the login time 68 to
// 72, the sysop flag 73, the clock 74 to 78 and a blank 79.
TEST_F(StatusLineTest, NormalPageRowTwentyFourPlacesNameTimeFlagAndClockInTheirColumns) {
    local_gotoxy(12, 7);
    status_line(normal_page);
    std::string clock(time_text().view());
    std::string left = padded(" (2400G) JOHN DOE - SPRINGFIELD, IL", 59);
    EXPECT_EQ(status_row(24), left + "AC-DOOR 09:45N" + clock + " ");
    EXPECT_EQ(status_row(24).substr(59, 7), "AC-DOOR") << "columns 60 to 66";
    EXPECT_EQ(cell(73, 24), 'N');
    expect_status_cells(73);
    expect_after_redraw(12, 7);
}

// Up to column 65 the row holds the history and the switches; the charge mode in column 66 and the
// 13 characters of the help hint fill the rest up to 79. The mode is written over a history that
// runs longer: in the last case the download figure 1953125k keeps only its first digit.
TEST_F(StatusLineTest, NormalPageRowTwentyFive) {
    struct Case {
        const char* name;
        // 0 hides the history even when the counts are set: the first case has 9 calls and still
        // shows only "  ()".
        uint16_t security;
        bool flags, echo_and_log;
        uint16_t times_on, uploads, downloads;
        uint8_t conference;
        uint64_t up_bytes, down_bytes;
        char mode;
        std::string before_mode;  // columns 1 to 65
    };
    const std::vector<Case> cases = {
        {"security 0 starts with the switches", 0, false, false, 9, 9, 9, 1, 4096, 4096, '0', "  ()"},
        {"switches and the sysop's outputs", 0, true, true, 0, 0, 0, 0, 0, 0, '7', "  (PBA)PF"},
        {"a caller's history", 20, false, false, 7, 3, 4, 2, 2048, 1023, '0',
         " (12-31-89)  #On=7  Sec2=20  Up=3/2k  Dn=4/0k  ()"},
        {"a long history is overwritten from column 66", 255, true, true, 65535, 65535, 65535, 255,
         2000000000, 2000000000, '0',
         " (12-31-89)  #On=65535  Sec255=255  Up=65535/1953125k  Dn=65535/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        user_security = c.security;
        set_sys_flag(printer_flag_offset, c.flags);
        set_sys_flag(page_bell_flag_offset, c.flags);
        set_sys_flag(caller_alarm_flag_offset, c.flags);
        printer_echo = c.echo_and_log;
        debug_log = c.echo_and_log;
        charge_mode = c.mode;
        put_user_text(last_date_on_offset, last_date_on_width, "891231");
        set_user_word(times_on_offset, c.times_on);
        set_user_word(uploads_offset, c.uploads);
        set_user_word(downloads_offset, c.downloads);
        user_record[last_conference_offset] = c.conference;
        put_user_bytes(upload_bytes_offset, mbf_of(c.up_bytes));
        put_user_bytes(download_bytes_offset, mbf_of(c.down_bytes));
        // Blanks both rows before each case. The rectangle ends at column index 78, so the marks
        // in column 80 stay.
        pc::screen_scroll_up(23, 0, 24, 78, 0, 0x07);

        status_line(normal_page);
        EXPECT_EQ(status_row(25), padded(c.before_mode, 65) + c.mode + " (Home)=Help ");
        expect_status_cells(73);
    }
    // The set-up of this class does not touch these two, so they are put back by hand.
    printer_echo = false;
    debug_log = false;
}

// Name and city together make 70 columns, so the text runs past column 59 and the program name is
// written over it from column 60. Only the first 59 characters can be compared with the full text.
TEST_F(StatusLineTest, ALongNameAndCityAreOverwrittenByTheProgramName) {
    user_name = "BARTHOLOMEW FITZGERALD-SMITHER";  // 30, the most a name holds
    put_user_text(city_offset, city_width, "NORTH LITTLE ROCK, ARKAN");
    connect_text = "38400/AR";
    local_gotoxy(1, 23);
    // A mark in the row just above the status rows: if the long text made the screen scroll, it
    // would no longer be there.
    pc::screen_put(22, 0, 'W', 0x07);
    status_line(normal_page);
    std::string full = " (38400/ARG) BARTHOLOMEW FITZGERALD-SMITHER - NORTH LITTLE ROCK, ARKAN";
    EXPECT_EQ(status_row(24).substr(0, 59), full.substr(0, 59));
    EXPECT_EQ(status_row(24).substr(59, 14), "AC-DOOR 09:45N");
    EXPECT_EQ(cell(1, 23), 'W') << "nothing scrolled";
    expect_status_cells(73);
}

TEST_F(StatusLineTest, NodePrefixOnANetworkIsBright) {
    pcboard_setup.network = true;
    savestr(pcboard_setup.node_number, "12");
    // The node number and its blank take columns 1 to 3 on these three pages. Only the normal page
    // has the sysop flag in column 73, so the other two pass 0 for it.
    for (uint8_t page : {normal_page, areas_page, details_page}) {
        SCOPED_TRACE(int(page));
        status_line(page);
        EXPECT_EQ(status_row(24).substr(0, 3), "12 ");
        expect_status_cells(page == normal_page ? 73 : 0, 3);
    }
    status_line(normal_page);
    EXPECT_EQ(status_row(24).substr(3, 8), "(2400G) ");
    EXPECT_EQ(status_row(24).substr(59, 7), "AC-DOOR") << "the name still ends in column 66";
    status_line(help_page);
    EXPECT_EQ(status_row(24).substr(0, 7), "  Alt- ") << "the help page has no node prefix";
    pcboard_setup.network = false;
}

// The password field holds the six letters of SECRET, but the details page shows twelve asterisks,
// so neither the word nor its length can be read from the row.
TEST_F(StatusLineTest, HelpDetailsAndAreasPages) {
    put_user_text(phone_1_offset, phone_1_width, "217-555-0100");
    put_user_text(phone_2_offset, phone_2_width, "217-555-0199");
    put_user_text(expiry_date_offset, expiry_date_width, "271231");
    put_user_text(comment_1_offset, comment_1_width, "FIRST COMMENT");
    put_user_text(comment_2_offset, comment_2_width, "SECOND COMMENT");
    struct Case {
        uint8_t page;
        std::string row24, row25;
    };
    const std::vector<Case> cases = {
        {help_page,
         padded("  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   \x18\x19=+/-5min  v3.0", 79),
         "  F3=Print   F4=Page   F5=Shell   F7=Alarm   F8=Logoff   F9=Display  F10=Chat  "},
        {details_page,
         padded("  217-555-0100  /  217-555-0199   E/D: 271231  P/W: ************", 79),
         padded("  C1: " + padded("FIRST COMMENT", 30) + "   C2: SECOND COMMENT", 79)},
        {areas_page,
         padded("       M.........1.........2.........3.........4.........5.........6.........", 79),
         padded(" Areas:", 79)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.page));
        status_line(normal_page);  // as the first drawing always is: padded rows keep its column 79
        local_gotoxy(30, 20);
        status_line(c.page);
        EXPECT_EQ(status_row(24), c.row24);
        EXPECT_EQ(status_row(25), c.row25);
        EXPECT_EQ(status_row(24).find("SECRET"), std::string::npos);
        expect_status_cells();
        expect_after_redraw(30, 20);
    }
}

// Even with the display off, a redraw narrows the window and sets status_line_shown; what changes
// is that the whole screen is blank, marks in column 80 included, and the cursor goes to 1,1
// instead of back to 40,12.
TEST_F(StatusLineTest, DisplaySwitchedOffLeavesTheScreenBlankWithTheCursorHome) {
    // Written once ahead of the loop, so it is the first page that has to wipe these.
    for (int r = 0; r < 25; ++r) pc::screen_put(r, 5, 'x', 0x07);
    set_sys_flag(display_flag_offset, false);
    for (uint8_t page : {normal_page, help_page, areas_page, details_page}) {
        SCOPED_TRACE(int(page));
        local_gotoxy(40, 12);
        status_line(page);
        for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), "") << "row " << r;
        EXPECT_EQ(attribute(1, 24), 0x0F);
        expect_after_redraw(1, 1);
    }
}

// The door clears the screen before every banner: the status rows are drawn again right after
// the clear, not some seconds later at the next idle redraw. With the rows not shown (a local run
// after their removal, a display file holding the whole screen) the clear leaves them blank.
TEST_F(StatusLineTest, AClearOfTheScreenBringsTheStatusRowsBackAtOnce) {
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        local_gotoxy(12, 7);
        status_line(normal_page);
        // Set after the drawing, because a redraw leaves the flag true. clear_screen goes by this
        // flag when it decides whether to draw the rows again.
        status_line_shown = shown;
        clear_screen();
        EXPECT_EQ(row(1), "");
        if (shown) {
            EXPECT_EQ(status_row(24).substr(0, 35), " (2400G) JOHN DOE - SPRINGFIELD, IL");
            EXPECT_EQ(status_row(25).substr(65), "0 (Home)=Help ");
            EXPECT_EQ(attribute(1, 24), 0x70);
            EXPECT_EQ(attribute(73, 24), 0xF0);
            expect_after_redraw(1, 1);
        } else {
            EXPECT_EQ(row(24), "");
            EXPECT_EQ(row(25), "");
        }
        // The clear must be the last four bytes the caller received: a status row sent down the
        // line would stand after it.
        EXPECT_EQ(caller_got().substr(caller_got().size() - 4), "\x1b[2J") << "the caller gets the clear alone";
    }
}

// A cursor in row 24 or 25 comes back in row 23, the last one of the narrowed window, with its
// column kept. Column 80 of row 23 must come back as it was, without a wrap.
TEST_F(StatusLineTest, TheCursorComesBackAndNeverBelowRowTwentyThree) {
    struct Case {
        int column, row, back_column, back_row;
    };
    for (const Case& c : std::vector<Case>{{5, 10, 5, 10}, {80, 23, 80, 23}, {7, 24, 7, 23}, {1, 25, 1, 23}}) {
        SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.row));
        // The redraw of the previous case left the window at 23 rows; rows 24 and 25 can be
        // reached only after it is opened again.
        full_window();
        local_gotoxy(c.column, c.row);
        status_line(normal_page);
        expect_after_redraw(c.back_column, c.back_row);
    }
}

// Rows 1 to 25 carry the letters A to Y. With the cursor in row 25 the text moves up by two, so C
// to Y remain; from rows 10 and 23 nothing moves, and the status rows replace X and Y.
TEST_F(StatusLineTest, FirstDrawingMakesRoomThenRemovalGivesTheScreenBack) {
    struct Case {
        int row;
        std::string rows_1_to_23;
    };
    const std::vector<Case> cases = {
        {10, "ABCDEFGHIJKLMNOPQRSTUVW"},
        {23, "ABCDEFGHIJKLMNOPQRSTUVW"},
        {25, "CDEFGHIJKLMNOPQRSTUVWXY"},  // two lines scrolled before the window narrowed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        status_line_shown = false;
        full_window();
        for (int r = 0; r < 25; ++r) pc::screen_put(r, 0, uint8_t('A' + r), 0x07);
        local_gotoxy(9, c.row);
        status_line_init();
        std::string first_column;
        for (int r = 1; r <= 23; ++r) first_column += cell(1, r);
        EXPECT_EQ(first_column, c.rows_1_to_23);
        EXPECT_EQ(status_row(24).substr(0, 9), " (2400G) ");
        // The first drawing puts the cursor at the start of row 23 wherever it stood before,
        // unlike a plain redraw, which brings it back.
        expect_after_redraw(1, 23);

        // The drawing left 0x0F here. The removal blanks the rows in the current attribute, which
        // is why 0x07 is expected in row 24 below.
        text_attribute = 0x07;
        status_line_remove();
        EXPECT_FALSE(status_line_shown);
        EXPECT_EQ(row(24), "");
        EXPECT_EQ(row(25), "");
        EXPECT_EQ(attribute(1, 24), 0x07);
        // Removal does not scroll back: the last letter stays in row 23 and the lines that went
        // off the top are not returned.
        EXPECT_EQ(cell(1, 23), c.rows_1_to_23.back());
        EXPECT_EQ(window_bottom, 25);
        EXPECT_EQ(local_wherex(), 1);
        EXPECT_EQ(local_wherey(), 23);
    }
}

// The redraw notices the missing carrier and marks the call as ended, yet it must not break off
// halfway: the text is still written and the window still ends at row 23.
TEST_F(StatusLineTest, ALostCarrierEndsTheCallAndTheRedrawStillCompletes) {
    local_gotoxy(1, 5);
    pc::test::serial_set_carrier(0, false);
    status_line(normal_page);
    EXPECT_TRUE(call_ended_abnormally);
    EXPECT_EQ(status_row(24).substr(0, 9), " (2400G) ");
    EXPECT_EQ(window_bottom, 23);
    EXPECT_LE(local_wherey(), 23);
    // Raises the carrier again, since the port is shared state outside this test object.
    pc::test::serial_set_carrier(0, true);
}

// The date is cut up by position: "891231" becomes 12, 31 and 89. Missing characters leave their
// part empty but the hyphens stay, so "8912" gives "12--89" and an empty text "--".
TEST(StatusFormatters, DatesAndKilobytes) {
    struct DateCase {
        std::string in, out;
    };
    for (const DateCase& c : std::vector<DateCase>{{"891231", "12-31-89"}, {"260102", "01-02-26"},
                                                   {"      ", "  -  -  "}, {"8912", "12--89"}, {"", "--"}})
        EXPECT_EQ(mmddyy_from_yymmdd(c.in).view(), c.out) << c.in;

    // The fraction is dropped, not rounded: 1023 bytes give 0 and 1048575 give 1023.
    struct KilobyteCase {
        uint64_t bytes;
        std::string text;
    };
    for (const KilobyteCase& c : std::vector<KilobyteCase>{
             {0, "0"}, {1023, "0"}, {1024, "1"}, {2048, "2"}, {1048575, "1023"}, {4294967295u, "2097151"}}) {
        std::vector<uint8_t> bytes = mbf_of(c.bytes);
        EXPECT_EQ(kilobytes_text(bytes.data()).view(), c.text) << c.bytes;
    }
}

// Ten of the sixteen letters fit into columns 70 to 79; K to P are dropped and the cursor rests in
// column 80.
TEST_F(StatusLineTest, WriterNeverWritesColumnEightyAndPadsOrMovesBack) {
    // Clears the marks that SetUp put in column 80, as the row is compared here as a whole.
    pc::test::screen_reset();
    full_window();
    text_attribute = 0x70;
    local_gotoxy(70, 24);
    status_write("ABCDEFGHIJKLMNOP");
    EXPECT_EQ(pc::test::screen_row_text(23), std::string(69, ' ') + "ABCDEFGHIJ");
    EXPECT_EQ(local_wherex(), 80);
    EXPECT_EQ(local_wherey(), 24) << "no wrap to row 25";
    // The cursor is already past column 75, so this only moves it back; the second call, from
    // column 3, writes blanks in columns 3 to 9.
    status_pad_to(75);
    EXPECT_EQ(local_wherex(), 75);
    local_gotoxy(3, 25);
    status_pad_to(10);
    EXPECT_EQ(local_wherex(), 10);
    // Index 8 is column 9, the last one filled; index 9 is column 10, where the padding stops
    // without writing.
    EXPECT_EQ(pc::test::screen_attribute(24, 8), 0x70) << "blanks in the current attribute";
    EXPECT_EQ(pc::test::screen_attribute(24, 9), 0x07);
}

}  // namespace
