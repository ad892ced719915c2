// The host side of the local console (MOS_CONSOLE=tty): the 80x25 page drawn on the terminal in
// CP437 glyphs as UTF-8 and 16 colours, only the cells that changed, coalesced into one write per
// frame (a terminal of 24 rows shows rows 2-25); the terminal's keys read in raw mode and decoded
// into BIOS keys; the screen dump's file; the headless text log's file.
#pragma once
#include <string>

namespace pc::host {

bool stdout_is_terminal();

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

// Writes the file whole under a temporary name and renames it over `path`, so that a reader never
// sees half a picture. False when the file cannot be written.
bool write_file_replacing(const char* path, const std::string& text);

// The headless text log: plain text lines for standard error (`path` empty) or appended to the
// file `path`. False when the file cannot be opened (then nothing is copied).
bool text_log_open(const std::string& path);
void text_log_write(const std::string& line);  // one whole line, its LF included
void text_log_close();

// True when descriptor `fd` is the same terminal or file as the line a MOS_COMn value names
// (stdio: standard input or output; fd:N; a /dev path).
bool descriptor_is_line(int fd, const std::string& line_value);

}  // namespace pc::host
