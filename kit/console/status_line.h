// The sysop's status line on local rows 24 and 25: whether it is drawn, its four pages (the
// caller and the call, the help page of the sysop keys, the conference areas, the caller's
// details), drawing it under the scrolling window, removing it, and the two small formatters
// its rows use. The rows go to the local screen only, through the BIOS writer; the caller never
// sees them.
#pragma once
#include <cstdint>
#include <string_view>

#include "formats/counted_string.h"

// True while the status rows are drawn: display_text keeps the caller's text above row 24.
// Set by every redraw, cleared by the removal and by a display file that takes the whole screen.
extern bool status_line_shown;

constexpr uint8_t normal_page = 0;
constexpr uint8_t help_page = 1;
constexpr uint8_t areas_page = 2;
constexpr uint8_t details_page = 3;

// The kit's version, shown at the end of the help page.
constexpr std::string_view kit_version = "3.0";

// Checks the carrier, then redraws rows 24 and 25 with the page (0 to 3; any other number draws
// the normal page) in the full window, and gives the window rows 1 to 23 back with attribute
// 0x0F and the cursor where it was (a cursor below row 23 comes back on row 23). With the
// display switched off the whole local screen is cleared instead and the cursor goes home.
void status_line(uint8_t page);
// Makes room for the rows (a cursor below row 23 scrolls the full screen up two lines), narrows
// the window to rows 1 to 23 and draws the normal page.
void status_line_init();
// Blanks rows 24 and 25 in the current attribute, gives the window back (rows 1 to 25) and
// leaves the cursor at column 1 of row 23.
void status_line_remove();

// Writes the text at the local cursor in the current attribute through the BIOS writer. Nothing
// is written into column 80: characters that would land there or beyond are dropped, so a status
// row never wraps and row 25 never scrolls.
void status_write(std::string_view text);
// Moves the cursor back to the column when it stands beyond it; otherwise writes blanks until
// it stands there.
void status_pad_to(int column);

// YYMMDD as MM-DD-YY; a shorter text gives what its characters allow, as Pascal's copy does.
counted_string<8> mmddyy_from_yymmdd(std::string_view yymmdd);
// An 8-byte Microsoft Binary Format byte total as whole kilobytes in decimal.
counted_string<8> kilobytes_text(const uint8_t bytes[8]);
