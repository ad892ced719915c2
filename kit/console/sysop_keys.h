// The sysop's keys at the node's own keyboard: the handler of extended keys that display_text and
// get_key call, whether chat runs, and the sysop's input file that get_key takes keys from.
// For now the handler takes the key's scan code, acts on none of them and redraws the status line;
// chat and the input file are never started here, but get_key honours them when they are.
#pragma once
#include <cstdint>

#include "kit/services/text_streams.h"

// True while the sysop chats with the caller: no time limit, no keyboard time-out.
extern bool chat_active;
// True while keys are taken from input_file (open for reading) by get_key.
extern bool input_file_active;
extern dos_text input_file;

// Reads the scan code of the extended key just announced (the 0 of read_local_key) and hands it
// to sysop_key.
void sysop_function_key();
// Performs the key's action, then redraws the status line. For now only the redraw.
void sysop_key(uint8_t scan_code);

// The input file at its end: no byte left, or the DOS end-of-file mark (Ctrl-Z) next.
bool input_file_at_end();
// The next character of the input file, line ends included. Call only when not at its end.
// A failed DOS read is run-time error 100.
char input_file_read_char();
// Closes the input file and marks it inactive.
void input_file_close();
