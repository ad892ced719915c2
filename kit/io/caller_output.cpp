// Caller output: the colour table and its cache, the ANSI sequences, display_text with its
// keyboard look, the split near the bottom of the local screen, the four deliveries, and the
// small operations built on it.
//
// Sections: state / colours / cursor and screen / display_text / small operations.
#include "kit/io/caller_output.h"

#include "kit/console/status_line.h"
#include "kit/console/sysop_keys.h"
#include "kit/core/kit_state.h"
#include "kit/core/logs.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/io/caller_input.h"
#include "kit/io/local_console.h"
#include "kit/io/serial_driver.h"
#include "kit/services/text_tools.h"
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/runtime.h"

// --- State --------------------------------------------------------------------------------------

counted_string<8> colour_table[colour_table_size] = {
    /* 0 default  */ "0",
    /* 1 red      */ "1;31",
    /* 2 green    */ "1;32",
    /* 3 yellow   */ "1;33",
    /* 4 blue     */ "1;34",
    /* 5 magenta  */ "1;35",
    /* 6 cyan     */ "1;36",
    /* 7 white    */ "1;37",
    /* 8 normal   */ "0",
};
static_assert(sizeof colour_table / sizeof colour_table[0] == 9);

counted_string<8> last_colour = "none";
int16_t line_count = 0;
bool local_echo = true;
bool printer_echo = false;

void set_default_colour_entry() { colour_table[0] = pcboard_setup.default_colour; }

// --- Colours ------------------------------------------------------------------------------------

counted_string<20> colour_sequence(int index) {
    counted_string<20> candidate;
    if (graphics_mode) {
        candidate = "\x1b[";
        candidate.append(colour_table[index].view());
        candidate.append('m');
    }
    // The cache moves when the sequence is built: every user of a selector sends it at once.
    if (candidate == last_colour) return {};
    last_colour = candidate;
    return candidate;
}

counted_string<20> colour_red() { return colour_sequence(1); }
counted_string<20> colour_green() { return colour_sequence(2); }
counted_string<20> colour_yellow() { return colour_sequence(3); }
counted_string<20> colour_blue() { return colour_sequence(4); }
counted_string<20> colour_magenta() { return colour_sequence(5); }
counted_string<20> colour_cyan() { return colour_sequence(6); }
counted_string<20> colour_white() { return colour_sequence(7); }
counted_string<20> colour_normal() { return colour_sequence(8); }

void default_colour() { display_text(colour_sequence(0)); }

namespace {

void display_coloured(const counted_string<20>& colour, std::string_view text) {
    counted_string<255> out(colour);
    out.append(text);
    display_text(out);
}

}  // namespace

void display_red(std::string_view text) { display_coloured(colour_red(), text); }
void display_green(std::string_view text) { display_coloured(colour_green(), text); }
void display_yellow(std::string_view text) { display_coloured(colour_yellow(), text); }
void display_magenta(std::string_view text) { display_coloured(colour_magenta(), text); }
void display_cyan(std::string_view text) { display_coloured(colour_cyan(), text); }
void display_white(std::string_view text) { display_coloured(colour_white(), text); }

// --- Cursor and screen --------------------------------------------------------------------------

void position_cursor(int column, int row) {
    counted_string<255> out("\x1b[");
    out.append(int_text(int16_t(row & 0xFF)).view());
    out.append(';');
    out.append(int_text(int16_t(column & 0xFF)).view());
    out.append('f');
    display_text(out);
}

void clear_screen() {
    display_text("\x1b[2J");
    // The clear takes the whole local page, the sysop's status rows with it: they come back at
    // once rather than at the next idle redraw.
    if (status_line_shown) status_line(normal_page);
}

// --- display_text -------------------------------------------------------------------------------

namespace {

// With typeahead full, an ordinary key stays in the BIOS buffer until get_key has made room, so
// the keys still come in the order they were typed; a function key, a Ctrl-K and the reserved
// 0xE3 are taken at once, as they never go into typeahead.
bool key_must_wait() {
    if (typeahead.size() < typeahead.capacity || pending_scan_code != 0) return false;
    pc::Regs r;
    r.set_ah(0x01);
    pc::int16(r);
    uint8_t c = r.al();
    return !r.zero && c != 0 && c != 11 && c != 0xE3;
}

void look_at_local_keyboard() {
    if (!local_key_pressed() || key_must_wait()) return;
    uint8_t key = read_local_key();
    if (key == 0) {
        sysop_function_key();  // reads the second half itself
    } else if (key == 11) {
        // The interrupt handler must never see a half-reset transmit queue.
        pc::disable_interrupts();
        cancel_output();
        pc::enable_interrupts();
    } else if (key != 0xE3) {  // 0xE3 is the carrier-lost marker, never a key
        bool was = pc::save_and_disable_interrupts();
        typeahead.append(char(key));
        pc::restore_interrupts(was);
    }
}

void deliver(std::string_view text, int column, int row) {
    if (!local_login) send_text(text);
    if (debug_log) debug_log_write(text);
    if (printer_echo) printer_write(text);
    if (sys_flag(display_flag_offset) && local_echo) {
        if (row > 23 && status_line_shown) {
            // One line feed on row 23 scrolls the window rows 1-23 and leaves the status alone.
            local_gotoxy(column, 23);
            pc::write_output("\n");
        }
        if (text[0] == '\n') {
            pc::write_output("\n");
            return;
        }
        if (text[0] == 7 && pcboard_sys[caller_alarm_flag_offset] == ' ') text.remove_prefix(1);
        console_out_write(text);
    }
}

}  // namespace

void display_text(std::string_view text_in) {
    counted_string<255> buffer(text_in);
    std::string_view text = buffer.view();
    look_at_local_keyboard();
    for (;;) {
        if (text.empty()) return;
        int column = local_wherex();
        int row = local_wherey();
        // Near the bottom of the local screen, the character that lands in column 80 goes out by
        // itself: a single character is never split.
        if (row > 20 && text.size() >= 2 && int(text.size()) + column > 80) {
            int n = 80 - column;
            if (n < 0) n = 0;
            display_text(text.substr(0, size_t(n)));
            display_char(text[size_t(n)]);
            text.remove_prefix(size_t(n) + 1);
            continue;
        }
        deliver(text, column, row);
        return;
    }
}

// --- Small operations ---------------------------------------------------------------------------

void display_char(char c) { display_text(std::string_view(&c, 1)); }

void display_newline() {
    throttle_output();
    display_char(13);
    display_char(10);
    bool was = pc::save_and_disable_interrupts();
    line_count = int16_t(line_count + 1);
    pc::restore_interrupts(was);
    check_carrier();
}

void display_line(std::string_view text) {
    display_text(text);
    display_newline();
}

void bell() { display_char(7); }

namespace {
struct space_run {
    char text[255];
    constexpr space_run() : text() {
        for (char& c : text) c = ' ';
    }
};
constexpr space_run spaces;
}  // namespace

void display_spaces(int count) { display_text(std::string_view(spaces.text, size_t(count & 0xFF))); }

void display_space() { display_spaces(1); }

void clear_to_eol(int count) {
    if (graphics_mode) {
        display_text("\r\x1b[K");
    } else {
        display_char(13);
        display_spaces(count);
        display_char(13);
    }
    default_colour();
}
