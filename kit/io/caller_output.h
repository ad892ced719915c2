// Caller output state: lines shown since the last pause, whether the kit echoes caller output on
// the local screen, and the line end to the caller and the local screen.
#pragma once
#include <cstdint>

// Lines shown since the last pause. 2000 or more: output was cancelled (Ctrl-K). The serial
// interrupt sets it; the main line changes it only with interrupts disabled.
extern int16_t line_count;
// True: the kit echoes caller output on the local screen itself. False when PCBoard echoes it.
extern bool local_echo;

// A line end: waits for the transmit queue to fall to its low-water mark, counts the line, sends
// CR LF to the caller (not in a local login) and echoes CR LF on the local screen when local_echo.
void display_newline();
