// DOS standard output as ANSI.SYS interprets it on the 80x25 page.
//
// Sections: state | rendition | cursor and erase commands | the byte loop
//
// ANSI.SYS leaves the characters to the BIOS teletype output, so only 7, 8, 10 and 13 are control
// characters; DOS itself expands tab to spaces up to the next multiple of 8. Every other byte below
// 32 is drawn as its CP437 glyph. A scroll fills the new row with the attribute of the cell under
// the cursor, as the BIOS teletype does, so a coloured background scrolls in with the text.
#include "pc/ansi_console.h"

#include "pc/screen.h"

namespace pc {

namespace {

// ---- state --------------------------------------------------------------------------------------

enum class Parse : uint8_t { text, escape, sequence };

constexpr int max_parameters = 16;

struct AnsiState {
    uint8_t foreground = 7;     // 0..7, ANSI colour order already turned into BIOS order
    uint8_t background = 0;     // 0..7
    bool bold = false;          // SGR 1: foreground intensity
    bool blink = false;         // SGR 5: attribute bit 7
    bool reverse = false;       // SGR 7: foreground and background swapped
    uint8_t attribute = 0x07;   // derived from the five above whenever one changes
    uint8_t saved_row = 0;      // ESC [ s
    uint8_t saved_column = 0;
    Parse parse = Parse::text;
    bool private_sequence = false;     // ESC [ ? ... (modes we do not keep)
    int parameters[max_parameters] = {};
    int parameter_count = 0;           // parameters started so far
    uint32_t bells = 0;
};

AnsiState state;

// ANSI colour n (red is 1) is BIOS colour ansi_to_bios[n] (red is 4).
constexpr uint8_t ansi_to_bios[8] = {0, 4, 2, 6, 1, 5, 3, 7};
static_assert(sizeof(ansi_to_bios) == 8, "eight colours");

// ---- rendition ----------------------------------------------------------------------------------

void recompute_attribute() {
    uint8_t fg = state.reverse ? state.background : state.foreground;
    uint8_t bg = state.reverse ? state.foreground : state.background;
    state.attribute = uint8_t((state.blink ? 0x80 : 0) | bg << 4 | (state.bold ? 0x08 : 0) | fg);
}

void select_graphic_rendition() {
    if (state.parameter_count == 0) state.parameter_count = 1;  // ESC [ m is ESC [ 0 m
    for (int i = 0; i < state.parameter_count; ++i) {
        int p = state.parameters[i];
        if (p == 0) {
            state.foreground = 7;
            state.background = 0;
            state.bold = state.blink = state.reverse = false;
        } else if (p == 1) {
            state.bold = true;
        } else if (p == 5) {
            state.blink = true;
        } else if (p == 7) {
            state.reverse = true;
        } else if (p >= 30 && p <= 37) {
            state.foreground = ansi_to_bios[p - 30];
        } else if (p >= 40 && p <= 47) {
            state.background = ansi_to_bios[p - 40];
        } else if (p == 38 || p == 48) {
            // Newer terminals' extended colours (38;5;n, 38;2;r;g;b): skip their arguments, so that
            // a 5 among them does not start blinking.
            if (i + 1 < state.parameter_count) i += state.parameters[i + 1] == 2 ? 4 : 2;
        }
        // Every other rendition is one that ANSI.SYS does not have: ignored.
    }
    recompute_attribute();
}

// ---- cursor and erase commands ------------------------------------------------------------------

int parameter(int index, int fallback) {
    int p = index < state.parameter_count ? state.parameters[index] : 0;
    return p == 0 ? fallback : p;
}

void move_cursor(int row, int column) { screen_set_cursor(row, column); }

void run_sequence(uint8_t final) {
    if (state.private_sequence) return;
    int row = screen.cursor_row, column = screen.cursor_column;
    switch (final) {
        case 'm': select_graphic_rendition(); break;
        case 'H':
        case 'f': move_cursor(parameter(0, 1) - 1, parameter(1, 1) - 1); break;
        case 'A': move_cursor(row - parameter(0, 1), column); break;
        case 'B': move_cursor(row + parameter(0, 1), column); break;
        case 'C': move_cursor(row, column + parameter(0, 1)); break;
        case 'D': move_cursor(row, column - parameter(0, 1)); break;
        case 's':
            state.saved_row = uint8_t(row);
            state.saved_column = uint8_t(column);
            break;
        case 'u': move_cursor(state.saved_row, state.saved_column); break;
        case 'J':
            if (parameter(0, 0) == 2) {
                screen_scroll_up(0, 0, screen_rows - 1, screen_columns - 1, 0, state.attribute);
                move_cursor(0, 0);
            }
            break;
        case 'K':
            screen_scroll_up(row, column, row, screen_columns - 1, 0, state.attribute);
            break;
        default: break;  // device status reports and modes: consumed, nothing answers
    }
}

// ---- the byte loop ------------------------------------------------------------------------------

void line_feed() {
    if (screen.cursor_row < screen_rows - 1) {
        move_cursor(screen.cursor_row + 1, screen.cursor_column);
        return;
    }
    uint8_t fill = screen.cells[screen.cursor_row][screen.cursor_column].attribute;
    screen_scroll_up(0, 0, screen_rows - 1, screen_columns - 1, 1, fill);
}

void put_glyph(uint8_t ch) {
    screen_put(screen.cursor_row, screen.cursor_column, ch, state.attribute);
    if (screen.cursor_column < screen_columns - 1) {
        move_cursor(screen.cursor_row, screen.cursor_column + 1);
        return;
    }
    move_cursor(screen.cursor_row, 0);
    line_feed();
}

void text_byte(uint8_t ch) {
    switch (ch) {
        case 7:
            ++state.bells;
            console_bell();
            break;
        case 8:
            if (screen.cursor_column > 0) move_cursor(screen.cursor_row, screen.cursor_column - 1);
            break;
        case 9:
            do put_glyph(' ');
            while (screen.cursor_column % 8 != 0);
            break;
        case 10: line_feed(); break;
        case 13: move_cursor(screen.cursor_row, 0); break;
        case 27: state.parse = Parse::escape; break;
        default: put_glyph(ch); break;
    }
}

void sequence_byte(uint8_t ch) {
    if (ch >= '0' && ch <= '9') {
        if (state.parameter_count == 0) state.parameter_count = 1;
        int& p = state.parameters[state.parameter_count - 1];
        if (p < 10000) p = p * 10 + (ch - '0');
        return;
    }
    if (ch == ';') {
        if (state.parameter_count == 0) state.parameter_count = 1;
        if (state.parameter_count < max_parameters) state.parameters[state.parameter_count++] = 0;
        return;
    }
    if (ch >= 0x3C && ch <= 0x3F) {  // < = > ? mark a private sequence
        state.private_sequence = true;
        return;
    }
    if (ch >= 0x20 && ch <= 0x2F) return;  // intermediate bytes: nothing of ours uses them
    state.parse = Parse::text;
    if (ch >= 0x40 && ch <= 0x7E) {
        run_sequence(ch);
        return;
    }
    // A broken sequence: it is dropped; a control character that broke it still acts.
    if (ch < 0x20) text_byte(ch);
}

}  // namespace

void ansi_console_write(const char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        uint8_t ch = uint8_t(bytes[i]);
        if ((i & 1023) == 1023) console_screen_written();  // a long write still shows as it runs
        switch (state.parse) {
            case Parse::text: text_byte(ch); break;
            case Parse::escape:
                if (ch == '[') {
                    state.parse = Parse::sequence;
                    state.parameter_count = 0;
                    state.private_sequence = false;
                    for (int& p : state.parameters) p = 0;
                } else {
                    state.parse = Parse::text;  // ESC and one byte that starts nothing: both dropped
                    if (ch < 0x20 && ch != 27) text_byte(ch);
                    if (ch == 27) state.parse = Parse::escape;
                }
                break;
            case Parse::sequence: sequence_byte(ch); break;
        }
    }
    console_screen_written();
}

uint8_t ansi_console_attribute() { return state.attribute; }
uint32_t ansi_console_bells() { return state.bells; }

namespace test {
void ansi_console_reset() { state = AnsiState{}; }
}  // namespace test

}  // namespace pc
