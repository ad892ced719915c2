// The sysop's keys at the node's own keyboard: the handler of extended keys that display_text and
// get_key call (PCBOARD.SYS flags, five minutes more or less, disconnect, stored texts, debug log
// and printer copies, the status pages), and the four larger actions behind them: chat with the
// caller, the DOS shell, keys taken from a file, and the list of what the other nodes are doing.
//
// Sections: state / the key handler / the actions / the input file's byte reader.
#pragma once
#include <cstdint>

#include "kit/services/text_streams.h"

// --- State --------------------------------------------------------------------------------------

// True while the sysop chats with the caller: no time limit, no keyboard time-out.
extern bool chat_active;
// True while keys are taken from input_file (open for reading) by get_key.
extern bool input_file_active;
extern dos_text input_file;

// Scan codes of the keys the handler acts on (second half of an extended BIOS key).
constexpr uint8_t scan_f3 = 0x3D, scan_f4 = 0x3E, scan_f5 = 0x3F, scan_f7 = 0x41, scan_f8 = 0x42,
                  scan_f9 = 0x43, scan_f10 = 0x44;
constexpr uint8_t scan_home = 0x47, scan_up = 0x48, scan_page_up = 0x49, scan_down = 0x50,
                  scan_page_down = 0x51;
constexpr uint8_t scan_alt_b = 0x30, scan_alt_f = 0x21, scan_alt_i = 0x17, scan_alt_m = 0x32,
                  scan_alt_n = 0x31, scan_alt_p = 0x19, scan_alt_x = 0x2D;
constexpr uint8_t scan_shift_f1 = 0x54, scan_shift_f10 = 0x5D;

// The node status file's records.
constexpr int node_record_size = 53;

// --- The key handler ----------------------------------------------------------------------------

// Reads the scan code of the extended key just announced (the 0 of read_local_key) and hands it
// to sysop_key.
void sysop_function_key();
// Performs the key's action, then redraws the status line: the help page for Home, the areas
// page for PgUp, the details page for PgDn, the normal page for every other key.
void sysop_key(uint8_t scan_code);

// A two-character PCBOARD.SYS flag switched in place: "-1" when its first character is not '-',
// else " 0".
void toggle_flag(uint8_t* flag);
// The sysop flag switched in place: ' ' when it equals the letter, else the letter.
void toggle_sysop_flag(uint8_t& flag, char letter);

// --- The actions --------------------------------------------------------------------------------

// The chat loop: the sysop's keys in green, the caller's in white, word wrap near column 69 and a
// hard wrap after 78; only the sysop's Escape or the end of the call ends it. Refuses to start
// inside itself.
void sysop_chat();
// COMSPEC run for the sysop with an empty command line, then back to start_dir; what was under way
// takes an empty line afterwards.
void sysop_shell();
// Alt-I: stops an active input file, or asks for a file name and starts taking keys from it.
void input_from_file();
// Lists the nodes of the node status file (records of 53 bytes) with the "More:" pause.
void node_status();

// --- The input file's byte reader (get_key's) ---------------------------------------------------

// The input file at its end: no byte left, or the DOS end-of-file mark (Ctrl-Z) next.
bool input_file_at_end();
// The next character of the input file, line ends included. Call only when not at its end.
// A failed DOS read is run-time error 100.
char input_file_read_char();
// Closes the input file and marks it inactive.
void input_file_close();
