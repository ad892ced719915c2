// A terminal's view of the 80x25 page: what that terminal shows, kept so that a frame sends only
// the cells that differ (one cursor move per run of cells, one colour change where the attribute
// changes), CP437 as UTF-8 and 16 colours; a terminal of 24 rows shows rows 1-24, a smaller one
// gets a notice instead. The local console on the host terminal (pc/tty_console.cpp) and the
// attached sysop's terminal (pc/node_console.cpp) each keep one.
#pragma once
#include <string>
#include <string_view>

#include "pc/screen.h"

namespace pc {

struct PageView {
    bool shadow_valid = false;                       // false: the next frame repaints every cell
    ScreenCell shadow[screen_rows][screen_columns];  // what the terminal shows
    int shadow_cursor_row = -1, shadow_cursor_column = -1;
    uint32_t drawn_version = 0;   // screen.version of the last frame
    int terminal_attribute = -1;  // the attribute the terminal's SGR state gives, -1 unknown
    int notice_rows = 0, notice_columns = 0;  // size the too-small notice was shown for, 0 none
    int shown_rows = screen_rows;  // the page rows the terminal shows, from the top: 24 or 25
    int drawn_rows = 0, drawn_columns = 0;  // the terminal's size the page was drawn for
    unsigned bells_pending = 0;             // sounded with the next frame, at most 3
};

// The terminal shows something else now (it was resized, a child had it): the whole page next.
void page_view_forget(PageView& view);

// Appends to `out` the bytes that bring a terminal of `rows` x `columns` (`known` false: size
// unknown, taken as big enough) up to the page. A terminal too small for the page gets a notice
// that ends with `how_to_leave`. Nothing is appended when the terminal is up to date.
void page_view_frame(PageView& view, bool known, int rows, int columns,
                     std::string_view how_to_leave, std::string& out);

// The cursor move to (row, column) counted from 0, as a terminal sequence.
void append_cursor_move(std::string& out, int row, int column);

}  // namespace pc
