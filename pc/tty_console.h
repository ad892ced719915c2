// The local console on the host terminal (MOS_CONSOLE=tty): the 80x25 page drawn in CP437 glyphs as
// UTF-8 and 16 colours, only the cells that changed, coalesced into one write per frame (a
// terminal of 24 rows shows rows 1-24); the terminal's keys decoded into BIOS keys. The terminal
// itself (raw mode, reads, writes, size) is the host's (pc/host/host_tty.h).
#pragma once

namespace pc {

// Raw mode, a cleared screen, the keys watched. False (nothing changed) when stdout is no terminal.
bool tty_start();
// Restores the terminal (attributes, cursor, the saved terminal modes). Safe to call twice, and
// from a fatal signal's handler: it only writes the restore sequences and calls tcsetattr.
void tty_stop();
// The terminal now carries a caller's line (standard input and output): stop drawing and reading
// keys and give the terminal modes back, writing nothing on it.
void tty_hand_over();

void tty_before_wait();  // the program waits: draw what changed, settle a lone Esc, check the size
void tty_draw_if_due();  // the page changed: draw when 50 ms have passed since the last draw
void tty_bell();         // sounded with the next frame

void tty_suspend();  // a child process takes the terminal: normal modes, a clean screen
void tty_resume();   // it is back: raw mode again and the whole page redrawn

}  // namespace pc
