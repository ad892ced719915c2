// The local console on the host terminal: the renderer and the keys.
//
// Sections: state | the frame | keys | start, stop, exec
//
// The renderer keeps a copy of what the terminal shows and sends only cells that differ, with one
// cursor move per run of cells and one colour change where the attribute changes, all gathered
// into one write. A terminal of 24 rows shows rows 1-24 of the page: the whole of the caller's
// window and the first status row; the second needs a 25th row. A resize redraws the whole
// terminal. BIOS colours map to ANSI colours (bright foregrounds as 90-97); attribute bit 7 is
// blink, as on a CGA/VGA text screen with blinking enabled.
#include "pc/tty_console.h"

#include <csignal>
#include <cstdio>
#include <string>

#include "pc/clock.h"
#include "pc/cp437.h"
#include "pc/host/host_clock.h"
#include "pc/host/host_stdout.h"
#include "pc/host/host_tty.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/wait.h"

namespace pc {

namespace {

// ---- state --------------------------------------------------------------------------------------

constexpr uint64_t frame_interval_ms = 50;

struct TtyState {
    volatile sig_atomic_t active = 0;  // started and not stopped: tty_stop has work to do
    bool poll_added = false;           // read_keys is a device poll (once per process)
    bool suspended = false;            // a child process has the terminal

    KeyDecoder decoder;
    bool timing_sequence = false;      // the decoder holds a key in progress since held_since_ms
    uint64_t held_since_ms = 0;

    uint64_t last_draw_ms = 0;         // host monotonic ms of the last frame
    uint32_t writes_since_clock_check = 0;  // tty_draw_if_due calls, counted to read the clock rarely
    bool shadow_valid = false;         // false: the next frame repaints every cell
    ScreenCell shadow[screen_rows][screen_columns];  // what the terminal shows
    int shadow_cursor_row = -1, shadow_cursor_column = -1;
    uint32_t drawn_version = 0;        // screen.version of the last frame
    int terminal_attribute = -1;       // the attribute the terminal's SGR state gives, -1 unknown
    int notice_rows = 0, notice_columns = 0;  // size the too-small notice was shown for, 0 none
    int shown_rows = screen_rows;      // the page rows the terminal shows, from the top: 24 or 25
    int drawn_rows = 0, drawn_columns = 0;  // the terminal's size the page was drawn for
    unsigned bells_pending = 0;        // sounded with the next frame, at most 3
    std::string frame;                 // the bytes of the frame being built
};

TtyState tty;

uint64_t now_ms() { return host::coarse_monotonic_ms(); }

void write_all(const std::string& bytes) {
    if (!bytes.empty()) host::write_stdout(bytes.data(), bytes.size());
}

// ---- the frame ----------------------------------------------------------------------------------

// BIOS colour n (blue 1, red 4) is ANSI colour bios_to_ansi[n] (red 1, blue 4).
constexpr int bios_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
static_assert(sizeof(bios_to_ansi) / sizeof(bios_to_ansi[0]) == 8, "eight colours");

void append_number(std::string& out, int n) {
    char digits[12];
    int len = std::snprintf(digits, sizeof digits, "%d", n);
    out.append(digits, size_t(len));
}

void append_move(std::string& out, int row, int column) {
    out += "\x1b[";
    append_number(out, row + 1);
    out += ';';
    append_number(out, column + 1);
    out += 'H';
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

void take_bells(std::string& out) {
    for (; tty.bells_pending > 0; --tty.bells_pending) out += '\a';
}

// A terminal of 24 rows shows the page without its last row; one smaller than that gets a
// notice, not a garbled screen, that says how to end the run (Ctrl-C is a key here); true while
// that holds.
constexpr int least_rows = screen_rows - 1;

bool show_notice_if_small() {
    int rows = 0, columns = 0;
    bool known = host::terminal_size(rows, columns);
    if (!known || (rows >= least_rows && columns >= screen_columns)) {  // unknown: big enough
        // Another size, or a usable size again: the terminal may have moved or dropped what it
        // showed, so the whole page is drawn anew.
        if (tty.notice_rows != 0 || rows != tty.drawn_rows || columns != tty.drawn_columns) {
            tty.notice_rows = tty.notice_columns = 0;
            tty.drawn_rows = rows;
            tty.drawn_columns = columns;
            tty.shown_rows = known && rows < screen_rows ? rows : screen_rows;
            tty.shadow_valid = false;
        }
        return false;
    }
    tty.drawn_rows = tty.drawn_columns = 0;
    if (rows == tty.notice_rows && columns == tty.notice_columns && tty.bells_pending == 0) return true;
    tty.notice_rows = rows;
    tty.notice_columns = columns;
    tty.shadow_valid = false;
    tty.terminal_attribute = -1;
    std::string& out = tty.frame;
    out.clear();
    take_bells(out);
    out += "\x1b[0m\x1b[2J\x1b[H";
    out += "The node's screen needs 80 columns and 24 rows;\r\nthis terminal has ";
    append_number(out, columns);
    out += " x ";
    append_number(out, rows);
    out += ".\r\nEnlarge it to see the screen. Ctrl-C is a key here:\r\nto end the run, run kill ";
    append_number(out, int(host::process_id()));
    out += " in another terminal.";
    write_all(out);
    return true;
}

void draw_frame() {
    tty.last_draw_ms = now_ms();
    if (tty.suspended) return;
    if (show_notice_if_small()) return;
    bool cursor_moved =
        screen.cursor_row != tty.shadow_cursor_row || screen.cursor_column != tty.shadow_cursor_column;
    if (tty.shadow_valid && tty.drawn_version == screen.version && !cursor_moved && tty.bells_pending == 0)
        return;
    std::string& out = tty.frame;
    out.clear();
    take_bells(out);
    if (!tty.shadow_valid) {
        out += "\x1b[0m\x1b[2J";
        tty.terminal_attribute = -1;
    }
    bool cells_drawn = false;
    int at_row = -1, at_column = -1;  // where the terminal's cursor is, -1 unknown
    char glyph[3];
    const int shown = tty.shown_rows;
    for (int row = 0; row < shown; ++row) {
        for (int column = 0; column < screen_columns; ++column) {
            const ScreenCell& cell = screen.cells[row][column];
            ScreenCell& shown = tty.shadow[row][column];
            if (tty.shadow_valid && shown == cell) continue;
            if (!cells_drawn) out += "\x1b[?25l";  // no cursor flicker across the frame
            cells_drawn = true;
            if (row != at_row || column != at_column) append_move(out, row, column);
            if (cell.attribute != tty.terminal_attribute) {
                append_rendition(out, cell.attribute);
                tty.terminal_attribute = cell.attribute;
            }
            out.append(glyph, cp437_utf8(cell.character, glyph));
            shown = cell;
            at_row = row;
            at_column = column + 1 < screen_columns ? column + 1 : -1;  // no guess about the wrap
        }
    }
    if (cells_drawn || cursor_moved) {
        append_move(out, screen.cursor_row < shown ? screen.cursor_row : shown - 1, screen.cursor_column);
        if (cells_drawn) out += "\x1b[?25h";
    }
    tty.shadow_valid = true;
    tty.drawn_version = screen.version;
    tty.shadow_cursor_row = screen.cursor_row;
    tty.shadow_cursor_column = screen.cursor_column;
    write_all(out);
}

// ---- keys ---------------------------------------------------------------------------------------

void settle_sequence_timeout() {
    if (!key_decoder_waiting(tty.decoder)) {
        tty.timing_sequence = false;
        return;
    }
    uint64_t now = now_ms();
    if (!tty.timing_sequence) {
        tty.timing_sequence = true;
        tty.held_since_ms = now;
    }
    uint64_t waited = now - tty.held_since_ms;
    if (waited >= key_sequence_timeout_ms) {
        key_decoder_timeout(tty.decoder);
        key_decoder_deliver(tty.decoder);
        tty.timing_sequence = false;
        return;
    }
    // The time-out is host time; a virtual clock running FACTOR times faster wakes that much later
    // in its own milliseconds.
    double machine_ms = double(key_sequence_timeout_ms - waited) * clock_speed_factor();
    request_wake_within_ms(uint32_t(machine_ms) + 1);
}

// Takes what the terminal has typed.
void read_keys() {
    if (!host::terminal_keys_readable()) return;
    uint8_t bytes[256];
    for (;;) {
        size_t n = host::terminal_read(bytes, sizeof bytes);
        if (n == 0) break;
        for (size_t i = 0; i < n; ++i) key_decoder_feed(tty.decoder, bytes[i]);
        key_decoder_deliver(tty.decoder);
        if (n < sizeof bytes) break;
    }
    settle_sequence_timeout();
}

}  // namespace

// ---- start, stop, exec --------------------------------------------------------------------------

bool tty_start() {
    if (!host::terminal_open(read_keys)) return false;
    tty.active = 1;
    tty.suspended = false;
    tty.shadow_valid = false;
    tty.terminal_attribute = -1;
    tty.frame.reserve(16384);
    if (!tty.poll_added) {
        tty.poll_added = true;
        add_device_poll(read_keys);
    }
    return true;
}

void tty_stop() {
    if (!tty.active) return;
    tty.active = 0;
    static const char restore[] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";
    host::terminal_close(restore, sizeof restore - 1);
}

void tty_hand_over() {
    if (!tty.active) return;
    host::terminal_hand_over();
    tty.active = 0;
}

void tty_before_wait() {
    if (!tty.active) return;
    if (tty.timing_sequence) settle_sequence_timeout();
    draw_frame();
}

// Called for every character written: the clock is read only every 64th call, which at the
// writers' speed is still far inside the 50 ms.
void tty_draw_if_due() {
    if (!tty.active || (++tty.writes_since_clock_check & 63) != 0) return;
    if (now_ms() - tty.last_draw_ms >= frame_interval_ms) draw_frame();
}

void tty_bell() {
    if (tty.bells_pending < 3) ++tty.bells_pending;
}

void tty_suspend() {
    if (!tty.active || tty.suspended) return;
    draw_frame();
    tty.suspended = true;
    // The child gets the terminal below the page's cursor, with what is above it left standing:
    // whatever the program wrote last (the shell's "Type EXIT to return to ...") stays in view
    // while the child runs. Under the small-terminal notice there is nothing worth keeping.
    std::string handover = "\x1b[0m";
    if (tty.notice_rows != 0) {
        handover += "\x1b[2J\x1b[H";
    } else {
        append_move(handover, screen.cursor_row, screen.cursor_column);
        handover += "\x1b[J";
    }
    handover += "\x1b[?25h";
    write_all(handover);
    host::terminal_suspend();
}

void tty_resume() {
    if (!tty.active || !tty.suspended) return;
    tty.suspended = false;
    host::terminal_resume();
    tty.shadow_valid = false;
    tty.terminal_attribute = -1;
    tty.notice_rows = tty.notice_columns = 0;
    draw_frame();
}

}  // namespace pc
