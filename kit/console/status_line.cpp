// The sysop's status line: the redraw and its pages, the first drawing and the removal, the
// writer that keeps column 80 of the status rows untouched, and the date and kilobyte texts.
//
// Sections: state | writer | pages | redraw, init, removal | formatters
#include "kit/console/status_line.h"

#include "kit/core/kit_state.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/core/time_limits.h"
#include "kit/core/user_record.h"
#include "kit/io/caller_input.h"
#include "kit/io/caller_output.h"
#include "kit/io/local_console.h"
#include "kit/services/text_tools.h"
#include "kit/services/time_tools.h"

// ---- state --------------------------------------------------------------------------------------

bool status_line_shown = false;

namespace {

// The status occupies rows 24 and 25, directly below the text window.
constexpr int status_top_row = 24;
constexpr int last_text_row = 23;      // the window's bottom while the rows are shown
constexpr int last_status_column = 79;  // column 80 of a status row is never written

// The caller's conference flags as the kit holds them: conference 0 only, its byte never set.
// Bit 7 of a byte marks the conference on the areas page.
constexpr int highest_conference = 0;
constexpr uint8_t conference_flags[highest_conference + 1] = {0};

// ---- writer -------------------------------------------------------------------------------------

// Characters the BIOS writer takes as cursor moves (or the bell) rather than as a cell.
bool moves_only(char c) { return c == 7 || c == 8 || c == 9 || c == 10 || c == 13; }

// Goes straight to the screen and takes the cursor from the first status row to the start of the
// second.
void line_end() { local_screen_write("\r\n", 2); }

void write_char(char c) { status_write(std::string_view(&c, 1)); }

// ---- pages --------------------------------------------------------------------------------------

void node_prefix() {
    // Both branches leave reverse video on for the rest of the page; only the node number is
    // bright.
    if (pcboard_setup.network) {
        attribute_bright();
        status_write(heap_text(pcboard_setup.node_number));
        status_write(" ");
        attribute_reverse();
    } else {
        status_write(" ");
    }
}

void draw_help_page() {
    status_write("  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   ");
    // Codes 18h and 19h are the up and down arrows of the PC character set, not control moves, so
    // status_write counts them as cells.
    status_write("\x18\x19");
    status_write("=+/-5min  v");
    status_write(kit_version);
    status_pad_to(last_status_column);
    line_end();
    // Exactly 79 characters, so this row is full without padding.
    status_write("  F3=Print   F4=Page   F5=Shell   F7=Alarm   F8=Logoff   F9=Display  F10=Chat  ");
}

void draw_normal_page() {
    node_prefix();
    status_write("(");
    status_write(connect_text);
    if (sys_flag(error_corrected_flag_offset)) status_write("G");
    status_write(") ");
    status_write(user_name);
    status_write(" - ");
    status_write(user_text(city_offset, city_width));
    // A 10-character name starts in column 57 and fills 57 to 66. If the caller's text has already
    // run past that column, the cursor steps back and the name overwrites its tail.
    status_pad_to(67 - program_name.size());  // the name ends in column 66
    status_write(program_name);
    status_write(" ");
    status_write(sys_text(login_time_text_offset, login_time_text_width));
    attribute_blink_reverse();
    write_char(sysop_flag());
    attribute_reverse();
    status_write(time_text());
    status_write(" ");
    line_end();

    // With a security level of 0 the record's figures are left out and the row begins with the
    // flag letters.
    if (user_security > 0) {
        status_write(" (");
        status_write(mmddyy_from_yymmdd(user_text(last_date_on_offset, last_date_on_width)));
        status_write(")  #On=");
        status_write(long_text(user_word(times_on_offset)));
        status_write("  Sec");
        // The number before the equals sign is the last conference from the record, so conference
        // 0 at level 20 shows as Sec0=20.
        status_write(long_text(user_record[last_conference_offset]));
        status_write("=");
        status_write(long_text(user_security));
        status_write("  Up=");
        status_write(long_text(user_word(uploads_offset)));
        status_write("/");
        status_write(kilobytes_text(user_record + upload_bytes_offset));
        status_write("k  Dn=");
        status_write(long_text(user_word(downloads_offset)));
        status_write("/");
        status_write(kilobytes_text(user_record + download_bytes_offset));
        status_write("k");
    }
    // Letters inside the brackets come from the system flags; the P and F after them come from the
    // program's own printer echo and debug log switches.
    status_write("  (");
    if (sys_flag(printer_flag_offset)) status_write("P");
    if (sys_flag(page_bell_flag_offset)) status_write("B");
    if (sys_flag(caller_alarm_flag_offset)) status_write("A");
    status_write(")");
    if (printer_echo) status_write("P");
    if (debug_log) status_write("F");
    // Column 66 takes the charge mode, and the 13 characters of the help hint then fill columns 67
    // to 79.
    status_pad_to(66);
    write_char(charge_mode);
    status_write(" (Home)=Help ");
}

void draw_details_page() {
    node_prefix();
    status_write(" ");
    status_write(user_text(phone_1_offset, phone_1_width));
    status_write(" /  ");
    status_write(user_text(phone_2_offset, phone_2_width));
    status_write("  E/D: ");
    status_write(user_text(expiry_date_offset, expiry_date_width));
    status_write("  P/W: ");
    status_write("************");  // the password itself is never shown
    status_pad_to(last_status_column);
    line_end();
    status_write("  C1: ");
    status_write(user_text(comment_1_offset, comment_1_width));
    status_write("   C2: ");
    status_write(user_text(comment_2_offset, comment_2_width));
    status_pad_to(last_status_column);
}

void draw_areas_page() {
    node_prefix();
    status_write("      M.........1.........2.........3.........4.........5.........6.........");
    status_pad_to(last_status_column);
    line_end();
    status_write(" Areas: ");
    // A conference without bit 7 still writes a blank, so later marks keep their places; the mark
    // itself is the last digit of the number, 2 for conference 12.
    for (int n = 0; n <= highest_conference; ++n)
        write_char((conference_flags[n] & 0x80) ? char('0' + n % 10) : ' ');
    status_pad_to(last_status_column);
}

}  // namespace

// ---- writer -------------------------------------------------------------------------------------

void status_write(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        // A control character takes no cell, so it goes out alone and the cursor column is read
        // afresh for the run of text after it.
        if (moves_only(text[at])) {
            local_screen_write(text.data() + at, 1);
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && !moves_only(text[end])) ++end;
        // Cells left up to and including column 79: at column 75 there is room for 5 characters,
        // at column 80 for none.
        int room = last_status_column + 1 - local_wherex();
        size_t n = end - at;
        if (room <= 0) n = 0;
        else if (n > size_t(room)) n = size_t(room);
        if (n > 0) local_screen_write(text.data() + at, n);
        // Whatever did not fit is dropped rather than wrapped, and the loop goes on after the
        // whole run, so a line end later in the text still takes effect.
        at = end;
    }
}

// Leaves the cursor on `column` for the next text: from 10 to 15 it writes five blanks in columns
// 10 to 14. Past the column it only moves back, without erasing.
void status_pad_to(int column) {
    int x = local_wherex();
    if (x > column) {
        local_gotoxy(column, local_wherey());
        return;
    }
    counted_string<80> blanks;
    while (x + blanks.size() < column && blanks.size() < blanks.capacity) blanks += ' ';
    status_write(blanks);
}

// ---- redraw, init, removal ----------------------------------------------------------------------

void status_line(uint8_t page) {
    status_line_shown = true;
    check_carrier();

    // The caller's cursor is saved before the window and the cursor change, and put back at the
    // end.
    int column = local_wherex();
    int row = local_wherey();
    // A cursor on rows 24 or 25 would fall outside the window that is set below, so it is held to
    // row 23.
    if (row > last_text_row) row = last_text_row;

    // The status rows lie outside the text window and can be reached only with the full screen
    // open.
    full_window();
    local_gotoxy(1, status_top_row);
    attribute_reverse();

    if (!sys_flag(display_flag_offset)) {
        // The sysop has the display off: the local screen stays blank.
        attribute_bright();
        local_clear_screen();
        // The text that the saved position belonged to has been cleared, so output resumes at the
        // top left.
        column = 1;
        row = 1;
    } else {
        switch (page) {
            case help_page: draw_help_page(); break;
            case areas_page: draw_areas_page(); break;
            case details_page: draw_details_page(); break;
            default: draw_normal_page(); break;
        }
    }

    attribute_bright();
    set_window_bottom(last_text_row);
    // Restored last, after the drawing and the window change are done with the cursor.
    local_gotoxy(column, row);
}

void status_line_init() {
    attribute_bright();
    if (local_wherey() > last_text_row) {
        // From row 25 both line ends scroll, from row 24 only the second does; either way the last
        // line of text ends up on row 23, clear of the status rows.
        local_screen_write("\r\n", 2);  // the window is still the full screen: these scroll
        local_screen_write("\r\n", 2);
    }
    set_window_bottom(last_text_row);
    // status_line saves and restores this position, so text continues on the window's bottom row.
    local_gotoxy(1, last_text_row);
    status_line(normal_page);
}

void status_line_remove() {
    // The window stays at full height afterwards, which gives rows 24 and 25 back to ordinary
    // text.
    full_window();
    local_gotoxy(1, 25);
    local_clear_eol();
    local_gotoxy(1, 24);
    local_clear_eol();
    local_gotoxy(1, last_text_row);
    status_line_shown = false;
}

// ---- formatters ---------------------------------------------------------------------------------

namespace {

// Pascal's copy(text, from, count): what of the piece the text holds.
std::string_view piece(std::string_view text, size_t from, size_t count) {
    // `from` counts from 1 and must not be 0. A start past the end gives an empty piece, so a
    // short date yields missing digits instead of a read beyond the text.
    if (from > text.size()) return {};
    size_t left = text.size() - (from - 1);
    return std::string_view(text.data() + from - 1, count < left ? count : left);
}

}  // namespace

// Turns 950314 into 03-14-95, which just fills the eight characters; an empty date gives two bare
// dashes.
counted_string<8> mmddyy_from_yymmdd(std::string_view yymmdd) {
    counted_string<8> result = piece(yymmdd, 3, 2);
    result += "-";
    result += piece(yymmdd, 5, 2);
    result += "-";
    result += piece(yymmdd, 1, 2);
    return result;
}

counted_string<8> kilobytes_text(const uint8_t bytes[8]) {
    // The record keeps the byte total as an eight-byte Microsoft binary format double. It is
    // converted to a 32-bit integer first, and the division then drops the remainder: 2047 bytes
    // show as 1.
    int32_t total = mbf_double_to_long(bytes);
    return long_text(total / 1024);
}
