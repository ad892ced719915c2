// The 80x25 text page (video page 0): a cell (character, attribute) per position and the cursor.
// BIOS video (pc/video.cpp) and the ANSI.SYS console (pc/ansi_console.cpp) write it; the terminal
// renderer (pc/host/host_tty.cpp) and the screen dump read it. Rows and columns count from 0 here.
//
// Screen dump (MOS_SCREEN_DUMP): a text file, UTF-8, replaced whole each time it is written:
//   line 1       "cursor ROW COLUMN"          counted from 1, as the kit counts them
//   lines 2-26   "RR|" then the 80 characters of row RR (01..25) as CP437 glyphs, then "|"
//   line 27      "attributes"
//   lines 28-52  "RR|" then 80 attributes of row RR, two hex digits each (160 digits), then "|"
// Byte 0 shows as a space. A blank page with the cursor home reads "cursor 1 1", 25 rows of spaces
// and 25 rows of "07" repeated.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

constexpr int screen_columns = 80;
constexpr int screen_rows = 25;

struct ScreenCell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;  // low nibble foreground, bits 4-6 background, bit 7 blink
    bool operator==(const ScreenCell&) const = default;
};

struct ScreenPage {
    ScreenCell cells[screen_rows][screen_columns];  // [row][column]
    uint8_t cursor_row = 0;                         // 0..24, set by int 10h fn 2 and ANSI moves
    uint8_t cursor_column = 0;                      // 0..79
    uint32_t version = 0;  // bumped by every change of a cell or the cursor; readers compare it
};

extern ScreenPage screen;

// Stores one cell; out-of-page positions are ignored.
void screen_put(int row, int column, uint8_t character, uint8_t attribute);
// Scrolls the rectangle up by `lines` (0, or at least its height, clears it), filling with `attribute`.
// Corners are clipped to the page; an empty rectangle changes nothing.
void screen_scroll_up(int top, int left, int bottom, int right, int lines, uint8_t attribute);
// Places the cursor, clipped to the page.
void screen_set_cursor(int row, int column);

// What the writers tell the local console (pc/video.cpp): the page has changed (the terminal is
// redrawn when 50 ms have passed since its last draw), and a bell was written through DOS.
void console_screen_written();
void console_bell();
// The sysop's texts (the machine's and the program's default output): on a headless console they
// are copied as plain text lines to MOS_CONSOLE_LOG's file or standard error.
void console_text_written(std::string_view text);
// Whether a sysop can be at the local console: it is drawn on a terminal whose keys it reads
// (MOS_CONSOLE=tty, standard input a terminal, the terminal not handed over to a caller's line).
bool console_has_keyboard();
// Whether the headless console's lines go to standard error (MOS_CONSOLE_LOG unset, and standard
// error not a port's line).
bool console_log_on_stderr();

// A line for the sysop about the machine itself (its LF included): on standard error unless that
// may be the caller's line, and in MOS_CONSOLE_LOG's file.
void console_host_notice(const std::string& line);

// The dump text described above.
std::string screen_picture();

namespace test {
void screen_reset();                      // blank page, attribute 07, cursor home
std::string screen_row_text(int row);     // the 80 characters of row (0..24), trailing spaces cut
uint8_t screen_attribute(int row, int column);
// What console_has_keyboard answers from now on: 1 yes, 0 no, -1 as the console and host say.
void console_set_keyboard(int present);
}  // namespace test

}  // namespace pc
