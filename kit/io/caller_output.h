// Caller output: everything the caller sees goes through display_text, which sends it to the modem,
// copies it to the debug log and the printer, echoes it on the local screen above the status line
// and looks at the local keyboard once per call. Around it: the colour table and its cache, the
// ANSI cursor and clear sequences, line ends with throttling, bells, spaces and line erasing.
//
// Sections: colour table / output state / colours / cursor and screen / text operations.
#pragma once
#include <cstdint>
#include <string_view>

#include "formats/counted_string.h"

// --- Colour table -------------------------------------------------------------------------------

constexpr int colour_table_size = 9;
// Parameter texts of ANSI select-graphic-rendition sequences. Entry 0 is the board's default colour
// (set_default_colour_entry at start-up); 8 stays the plain reset.
extern counted_string<8> colour_table[colour_table_size];
// The sequence colour_sequence built last; "none" at start, so the first colour asked for is sent;
// empty after a colour was asked for with graphics off. The display-file reader empties it too.
extern counted_string<8> last_colour;

// Copies PCBOARD.DAT's default colour (pcboard_setup.default_colour) into entry 0.
void set_default_colour_entry();

// --- Output state -------------------------------------------------------------------------------

// Lines shown since the last pause. Each line end adds one; prompts and line input set 1; 2000 or
// more: output was cancelled (Ctrl-K, force_enter, the answer N); -30000 and -10000: no pauses.
// The serial interrupt sets it; the main line changes it only with interrupts disabled.
extern int16_t line_count;
// True: the kit echoes caller output on the local screen itself. False when PCBoard echoes it
// (line 1 of the door settings file begins with 'P'); remote runs only.
extern bool local_echo;
// True: every text given to display_text is printed as well. The sysop toggles it; pause prompts
// switch it off while they run.
extern bool printer_echo;

// --- Colours (each returns ESC [ entry m, or empty: graphics off, or the caller has it) --------

counted_string<20> colour_sequence(int index);
counted_string<20> colour_red();
counted_string<20> colour_green();
counted_string<20> colour_yellow();
counted_string<20> colour_blue();
counted_string<20> colour_magenta();
counted_string<20> colour_cyan();
counted_string<20> colour_white();
counted_string<20> colour_normal();
void default_colour();  // sends colour_sequence(0)

void display_red(std::string_view text);
void display_green(std::string_view text);
void display_yellow(std::string_view text);
void display_magenta(std::string_view text);
void display_cyan(std::string_view text);
void display_white(std::string_view text);

// --- Cursor and screen (sent whatever graphics_mode is) -----------------------------------------

void position_cursor(int column, int row);  // ESC [ row ; column f
void clear_screen();                        // ESC [2J

// --- Text operations ----------------------------------------------------------------------------

// The central output operation (at most 255 characters). Adds no line end.
void display_text(std::string_view text);
void display_char(char c);
// Waits for the transmit queue to fall to 2400 bytes, sends CR LF, counts the line, checks carrier.
void display_newline();
void display_line(std::string_view text);
void bell();
void display_spaces(int count);  // 0..255; 0 only looks at the local keyboard
void display_space();
// Erases the caller's current line and returns to its start: ESC [K with graphics, otherwise CR,
// `count` spaces and CR (callers pass the length of what is on the line); then default_colour.
void clear_to_eol(int count);
