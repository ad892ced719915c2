// The local console: BIOS writer, keys, cursor, window and attribute operations.
//
// Sections: state | BIOS calls | channels | the BIOS writer | keyboard | cursor and window
#include "kit/io/local_console.h"

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/regs.h"
#include "pc/runtime.h"

// ---- state --------------------------------------------------------------------------------------

uint8_t window_bottom = 25;
uint8_t text_attribute = 0x07;
uint8_t pending_scan_code = 0;
text_channel console_out;

namespace {

constexpr int last_row = 25;
constexpr int last_column = 80;

// ---- BIOS calls ---------------------------------------------------------------------------------

void bios_set_cursor(int row, int column) {  // counted from 1
    pc::Regs r;
    r.set_ah(0x02);
    r.set_bh(0);
    r.set_dh(uint8_t(row - 1));
    r.set_dl(uint8_t(column - 1));
    pc::int10(r);
}

void bios_read_cursor(int& row, int& column) {  // counted from 1
    pc::Regs r;
    r.set_ah(0x03);
    r.set_bh(0);
    pc::int10(r);
    row = r.dh() + 1;
    column = r.dl() + 1;
}

// Function 6 over a rectangle given counted from 0; 0 lines clears it.
void bios_scroll_up(int lines, int top, int left, int bottom, int right) {
    pc::Regs r;
    r.set_ah(0x06);
    r.set_al(uint8_t(lines));
    r.set_bh(text_attribute);
    r.set_ch(uint8_t(top));
    r.set_cl(uint8_t(left));
    r.set_dh(uint8_t(bottom));
    r.set_dl(uint8_t(right));
    pc::int10(r);
}

void bios_put_character(uint8_t character) {
    pc::Regs r;
    r.set_ah(0x09);
    r.set_al(character);
    r.set_bh(0);
    r.set_bl(text_attribute);
    r.cx = 1;
    pc::int10(r);
}

}  // namespace

// ---- channels -----------------------------------------------------------------------------------

void channel_write(const text_channel& channel, std::string_view text) {
    if (channel.handle < 0 || text.empty()) return;
    pc::Regs r;
    r.set_ah(0x40);
    r.bx = uint16_t(channel.handle);
    r.cx = uint16_t(text.size() > 0xFFFF ? 0xFFFF : text.size());
    r.ds_dx = const_cast<char*>(text.data());
    pc::int21(r);
}

void bind_local_screen() {
    pc::set_default_output(local_screen_write);
    console_out.handle = 1;
}

// ---- the BIOS writer ----------------------------------------------------------------------------

// The cursor may stand below the window (the status line's rows): a line feed there moves down,
// but never off the last row; a character in column 80 there scrolls the window and goes back to
// column 1 of the same row. A tab stops at column 80, the last one there is.
void local_screen_write(const char* text, size_t length) {
    int row = 0, column = 0;
    bios_read_cursor(row, column);
    for (size_t i = 0; i < length; ++i) {
        uint8_t ch = uint8_t(text[i]);
        switch (ch) {
            case 7: console_out_write(std::string_view("\a", 1)); break;  // DOS sounds it
            case 8:
                if (column > 1) --column;
                break;
            case 9:
                column = (column + 8) & 0xF8;
                if (column > last_column) column = last_column;
                break;
            case 10:
                if (row == window_bottom) scroll_window();
                else if (row < last_row) ++row;
                break;
            case 13: column = 1; break;
            default:
                bios_put_character(ch);
                if (column == last_column) {
                    column = 1;
                    if (row < window_bottom) ++row;
                    else scroll_window();
                } else {
                    ++column;
                }
                break;
        }
        bios_set_cursor(row, column);
    }
}

// ---- keyboard -----------------------------------------------------------------------------------

bool local_key_pressed() {
    if (pending_scan_code != 0) return true;
    pc::Regs r;
    r.set_ah(0x01);
    pc::int16(r);
    return !r.zero;
}

uint8_t read_local_key() {
    if (pending_scan_code != 0) {
        uint8_t scan = pending_scan_code;
        pending_scan_code = 0;
        return scan;
    }
    pc::Regs r;
    r.set_ah(0x00);
    pc::int16(r);
    if (r.al() == 0) pending_scan_code = r.ah();
    return r.al();
}

// ---- cursor and window --------------------------------------------------------------------------

void local_gotoxy(int column, int row) { bios_set_cursor(row, column); }

int local_wherex() {
    int row = 0, column = 0;
    bios_read_cursor(row, column);
    return column;
}

int local_wherey() {
    int row = 0, column = 0;
    bios_read_cursor(row, column);
    return row;
}

// The lower-right row is 0x19, one past the last row counted from 0, as the kit always passed it;
// the BIOS keeps the rectangle on the screen.
void local_clear_screen() {
    bios_scroll_up(0, 0, 0, 0x19, last_column - 1);
    local_gotoxy(1, 1);
}

void local_clear_eol() {
    int row = 0, column = 0;
    bios_read_cursor(row, column);
    bios_scroll_up(0, row - 1, column - 1, row - 1, last_column - 1);
}

// The window always holds at least row 1 and never reaches past the screen.
void set_window_bottom(int row) {
    window_bottom = uint8_t(row < 1 ? 1 : (row > last_row ? last_row : row));
}

void full_window() { window_bottom = last_row; }

void attribute_bright() { text_attribute = 0x0F; }
void attribute_reverse() { text_attribute = 0x70; }
void attribute_blink_reverse() { text_attribute = 0xF0; }

void scroll_window() { bios_scroll_up(1, 0, 0, window_bottom - 1, last_column - 1); }
