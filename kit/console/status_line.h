// The sysop's status line on local rows 24 and 25: whether it is drawn, and its redraw.
// This file holds the state and the redraw entry the caller I/O calls; the drawing of the pages
// themselves is not here yet, so a redraw changes nothing on the screen.
#pragma once
#include <cstdint>

// True while the status rows are drawn: display_text keeps the caller's text above row 24.
// Set by the status line's drawing, cleared by its removal and by a display file that takes
// the whole screen.
extern bool status_line_shown;

constexpr uint8_t normal_page = 0;
constexpr uint8_t help_page = 1;
constexpr uint8_t areas_page = 2;
constexpr uint8_t details_page = 3;

// Redraws rows 24 and 25 with the page and puts the cursor back. For now: draws nothing and
// leaves status_line_shown as it is.
void status_line(uint8_t page);
