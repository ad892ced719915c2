// A terminal's view of the page: the changed-cell renderer.
//
// BIOS colours map to ANSI colours (bright foregrounds as 90-97); attribute bit 7 is blink, as on
// a CGA/VGA text screen with blinking enabled.
#include "pc/page_view.h"

#include <cstdio>

#include "pc/cp437.h"

namespace pc {

namespace {

// BIOS colour n (blue 1, red 4) is ANSI colour bios_to_ansi[n] (red 1, blue 4).
constexpr int bios_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
static_assert(sizeof(bios_to_ansi) / sizeof(bios_to_ansi[0]) == 8, "eight colours");

void append_number(std::string& out, int n) {
    char digits[12];
    int len = std::snprintf(digits, sizeof digits, "%d", n);
    out.append(digits, size_t(len));
}

void append_rendition(std::string& out, uint8_t attribute) {
    int fg = attribute & 7, bg = (attribute >> 4) & 7;
    out += "\x1b[0;";
    append_number(out, (attribute & 8 ? 90 : 30) + bios_to_ansi[fg]);
    out += ';';
    append_number(out, 40 + bios_to_ansi[bg]);
    if (attribute & 0x80) out += ";5";
    out += 'm';
}

void take_bells(PageView& view, std::string& out) {
    for (; view.bells_pending > 0; --view.bells_pending) out += '\a';
}

// A terminal of 24 rows shows the page without its last row; one smaller than that gets a
// notice, not a garbled screen; true while that holds.
constexpr int least_rows = screen_rows - 1;

bool notice_if_small(PageView& view, bool known, int rows, int columns,
                     std::string_view how_to_leave, std::string& out) {
    if (!known || (rows >= least_rows && columns >= screen_columns)) {  // unknown: big enough
        // Another size, or a usable size again: the terminal may have moved or dropped what it
        // showed, so the whole page is drawn anew.
        if (view.notice_rows != 0 || rows != view.drawn_rows || columns != view.drawn_columns) {
            view.notice_rows = view.notice_columns = 0;
            view.drawn_rows = rows;
            view.drawn_columns = columns;
            view.shown_rows = known && rows < screen_rows ? rows : screen_rows;
            view.shadow_valid = false;
        }
        return false;
    }
    view.drawn_rows = view.drawn_columns = 0;
    if (rows == view.notice_rows && columns == view.notice_columns && view.bells_pending == 0)
        return true;
    view.notice_rows = rows;
    view.notice_columns = columns;
    view.shadow_valid = false;
    view.terminal_attribute = -1;
    take_bells(view, out);
    out += "\x1b[0m\x1b[2J\x1b[H";
    out += "The node's screen needs 80 columns and 24 rows;\r\nthis terminal has ";
    append_number(out, columns);
    out += " x ";
    append_number(out, rows);
    out += ".\r\nEnlarge it to see the screen. ";
    out += how_to_leave;
    return true;
}

}  // namespace

void append_cursor_move(std::string& out, int row, int column) {
    out += "\x1b[";
    append_number(out, row + 1);
    out += ';';
    append_number(out, column + 1);
    out += 'H';
}

void page_view_forget(PageView& view) {
    view.shadow_valid = false;
    view.terminal_attribute = -1;
    view.notice_rows = view.notice_columns = 0;
}

void page_view_frame(PageView& view, bool known, int rows, int columns,
                     std::string_view how_to_leave, std::string& out) {
    if (notice_if_small(view, known, rows, columns, how_to_leave, out)) return;
    bool cursor_moved = screen.cursor_row != view.shadow_cursor_row ||
                        screen.cursor_column != view.shadow_cursor_column;
    if (view.shadow_valid && view.drawn_version == screen.version && !cursor_moved &&
        view.bells_pending == 0)
        return;
    take_bells(view, out);
    if (!view.shadow_valid) {
        out += "\x1b[0m\x1b[2J";
        view.terminal_attribute = -1;
    }
    bool cells_drawn = false;
    int at_row = -1, at_column = -1;  // where the terminal's cursor is, -1 unknown
    char glyph[3];
    const int shown_rows = view.shown_rows;
    for (int row = 0; row < shown_rows; ++row) {
        for (int column = 0; column < screen_columns; ++column) {
            const ScreenCell& cell = screen.cells[row][column];
            ScreenCell& shown = view.shadow[row][column];
            if (view.shadow_valid && shown == cell) continue;
            if (!cells_drawn) out += "\x1b[?25l";  // no cursor flicker across the frame
            cells_drawn = true;
            if (row != at_row || column != at_column) append_cursor_move(out, row, column);
            if (cell.attribute != view.terminal_attribute) {
                append_rendition(out, cell.attribute);
                view.terminal_attribute = cell.attribute;
            }
            out.append(glyph, cp437_utf8(cell.character, glyph));
            shown = cell;
            at_row = row;
            at_column = column + 1 < screen_columns ? column + 1 : -1;  // no guess about the wrap
        }
    }
    if (cells_drawn || cursor_moved) {
        append_cursor_move(out, screen.cursor_row < shown_rows ? screen.cursor_row : shown_rows - 1,
                           screen.cursor_column);
        if (cells_drawn) out += "\x1b[?25h";
    }
    view.shadow_valid = true;
    view.drawn_version = screen.version;
    view.shadow_cursor_row = screen.cursor_row;
    view.shadow_cursor_column = screen.cursor_column;
}

}  // namespace pc
