// Caller input: the one key wait get_key with its four sources (typeahead, the sysop's input file,
// the local keyboard, the caller's modem) and its once-a-second work, the short wait, the carrier
// check with its grace, the typed-character filter, and the caller's dialogue state.
//
// Sections: reserved codes / dialogue state / key operations.
#pragma once
#include <cstdint>

#include "formats/counted_string.h"

// --- Reserved codes -----------------------------------------------------------------------------

constexpr uint8_t carrier_lost_marker = 0xE3;  // the carrier went, or the call is over
constexpr uint8_t no_key_marker = 0xFF;        // no key, or a function key already handled

// --- Dialogue state -----------------------------------------------------------------------------

// Keys queued ahead of every other source. display_text appends local keys typed during output;
// cancel_output (also from the serial interrupt on the caller's Ctrl-K) and force_enter replace it
// by one carriage return. The main line changes it only with interrupts disabled.
extern counted_string<128> typeahead;
extern counted_string<255> input_buffer;  // the last line read by read_input, upper-cased
extern counted_string<255> command_word;  // the word get_command took last (at most 128 characters)
extern int16_t command_value;             // the value of command_word's digits; 0 without digits
// In hot-key mode a typed character ends the line at once unless, upper-cased, it is a digit, ';'
// or one of these. Empty at start; the command read resets it to default_continue_chars, the
// "More:" pause sets "N".
extern counted_string<80> continue_chars;
// Punctuation, two spaces, the capitals and [ \ ] ^ _ `: no digits, no ';', no lower case. While
// continue_chars equals it, hot-key mode is off.
extern const counted_string<80> default_continue_chars;
// False when get_key took its key from the local keyboard or the input file; true on every pass
// of the wait that polled the caller. Chat reads it to tell who typed.
extern bool key_from_caller;

// --- Key operations -----------------------------------------------------------------------------

// True when a key can be taken without waiting; also true when carrier is absent, so that the
// asker meets the carrier loss in get_key. The sysop's input file does not count.
bool key_available();
// Waits for one key. 0xE3 once the call is over, 0xFF after a function key the sysop's handler
// took. While it waits: the time limit, the carrier, the keyboard time-out, the status refresh and
// idle charging with the idle bells.
uint8_t get_key();
// get_key when a key comes within `ms` milliseconds, else 0xFF.
uint8_t wait_key_ms(int16_t ms);
// Ends the call when carrier has been gone for 2 seconds. Nested calls return at once.
void check_carrier();
// Sets a character that typed input may not hold to 0, unless PCBOARD.DAT allows all characters.
void filter_key(char& key);
// Ends whatever the caller is typing: typeahead becomes one carriage return, line_count 2000.
void force_enter();
