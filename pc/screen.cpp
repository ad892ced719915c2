// The 80x25 text page and its dump picture.
#include "pc/screen.h"

#include <algorithm>

#include "pc/cp437.h"

namespace pc {

// Keeps one page of character and attribute cells that puts, scrolls and cursor moves change in
// place, and renders it as text. These changes each raise screen.version, while a put off the page
// or a scroll of a reversed window returns before the count.
ScreenPage screen;

namespace {
bool on_page(int row, int column) {
    return row >= 0 && row < screen_rows && column >= 0 && column < screen_columns;
}
// The limit is exclusive: with limit 80, 80 becomes 79 and -1 becomes 0.
int clip(int value, int limit) { return value < 0 ? 0 : (value >= limit ? limit - 1 : value); }

void append_row_number(std::string& out, int row) {
    out += char('0' + (row + 1) / 10);
    out += char('0' + (row + 1) % 10);
    out += '|';
}
}  // namespace

void screen_put(int row, int column, uint8_t character, uint8_t attribute) {
    if (!on_page(row, column)) return;
    screen.cells[row][column] = {character, attribute};
    ++screen.version;
}

void screen_scroll_up(int top, int left, int bottom, int right, int lines, uint8_t attribute) {
    top = clip(top, screen_rows);
    bottom = clip(bottom, screen_rows);
    left = clip(left, screen_columns);
    right = clip(right, screen_columns);
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    // A count of zero, below zero or beyond the window blanks it all, since no row then has a
    // source row inside.
    if (lines <= 0 || lines >= height) lines = height;
    int width = right - left + 1;
    for (int row = top; row <= bottom; ++row) {
        ScreenCell* to = &screen.cells[row][left];
        if (row + lines <= bottom) std::copy_n(&screen.cells[row + lines][left], width, to);
        else std::fill_n(to, width, ScreenCell{' ', attribute});
    }
    ++screen.version;
}

void screen_set_cursor(int row, int column) {
    screen.cursor_row = uint8_t(clip(row, screen_rows));
    screen.cursor_column = uint8_t(clip(column, screen_columns));
    ++screen.version;
}

std::string screen_picture() {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Allows three UTF-8 bytes per glyph, two hex digits per attribute, and five bytes per line
    // for the row number, both bars and the newline.
    out.reserve(64 + screen_rows * (screen_columns * 3 + 5) + screen_rows * (screen_columns * 2 + 5));
    out += "cursor " + std::to_string(screen.cursor_row + 1) + " " +
           std::to_string(screen.cursor_column + 1) + "\n";
    char glyph[3];
    for (int row = 0; row < screen_rows; ++row) {
        append_row_number(out, row);
        for (const ScreenCell& cell : screen.cells[row]) out.append(glyph, cp437_utf8(cell.character, glyph));
        out += "|\n";
    }
    out += "attributes\n";
    for (int row = 0; row < screen_rows; ++row) {
        append_row_number(out, row);
        for (const ScreenCell& cell : screen.cells[row]) {
            out += hex[cell.attribute >> 4];
            out += hex[cell.attribute & 15];
        }
        out += "|\n";
    }
    return out;
}

namespace test {

void screen_reset() { screen = ScreenPage{}; }

std::string screen_row_text(int row) {
    std::string text;
    for (const ScreenCell& cell : screen.cells[row]) text += char(cell.character);
    size_t end = text.find_last_not_of(' ');
    // A row of spaces gives an empty string; character 0 is not trimmed.
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

uint8_t screen_attribute(int row, int column) { return screen.cells[row][column].attribute; }

}  // namespace test

}  // namespace pc
