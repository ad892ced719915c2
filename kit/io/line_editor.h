// The line editor over get_key (hot-key mode, TAB, ESC, backspace, Ctrl-K, the full-line signal,
// the auto-disconnect warning), the standard line read into input_buffer with its non-stop
// suffix, and the word-by-word taking apart of the typed line.
#pragma once
#include <cstdint>

#include "formats/counted_string.h"

// Hot-key mode spends its keyboard_timeout x 60 budget in 2-second steps, kept to 16 bits: a
// keyboard_timeout above 546 minutes, like none at all, gives the largest budget.
constexpr int16_t hot_key_budget_limit = 32767;

// Reads a line of at most `max` characters (and at most 255) into `line`, which is emptied first.
// When the call has ended the line is the one character 0xE3.
void input_line(counted_string<255>& line, int max);
// input_line into input_buffer, upper case (a to z only), then a line end (n <= 0) or the caller's
// line wiped over length + n characters (n > 0); a line ending in " NS" or ";NS" loses the suffix
// and sets line_count to -30000 (no pauses).
void read_input(int16_t n);
// Cuts the first word (up to a character of code 32 or less, ';' or ',') and the one separator
// after it off the text, leading blanks first; the word, cut to 128 characters.
counted_string<128> next_word(counted_string<255>& text);
// command_word := next_word(input_buffer); command_value := the value of its digits (16 bits).
void get_command();
