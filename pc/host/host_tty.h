// The host side of the local console (MOS_CONSOLE=tty): the terminal on standard output, its keys
// on standard input read raw, its size and the notice of a resize, the hand-over to a caller's line
// or a child process; the screen dump's file; the headless text log's file; whether a descriptor is
// a port's line. What is drawn and how keys decode is the machine's (pc/tty_console.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace pc::host {

bool stdout_is_terminal();

// Takes the terminal: standard input, when it is a terminal, raw (one byte at a time, no echo,
// Ctrl-C a key) and watched, so that `keys_waiting` runs from the time slice when it has bytes or
// has gone; a resize of the terminal wakes the time slice. False, with nothing changed, when
// standard output is no terminal.
bool terminal_open(void (*keys_waiting)());
// Writes `last` in one write and gives the terminal its modes back. Safe to call twice, and from a
// fatal signal's handler: it only writes and calls tcsetattr.
void terminal_close(const char* last, size_t length);
// The terminal now carries a caller's line: its modes back and no more keys read, nothing written.
void terminal_hand_over();
// A child process takes the terminal: its modes back, keys not read. terminal_resume: raw again.
void terminal_suspend();
void terminal_resume();

// True while keys can be read: standard input a raw terminal, not handed over nor suspended.
bool terminal_keys_readable();
// Takes up to `max` typed bytes without blocking: how many, 0 when none have come. A terminal that
// has gone is read no more.
size_t terminal_read(uint8_t* bytes, size_t max);
// The terminal's size, or false when it cannot be read.
bool terminal_size(int& rows, int& columns);
long process_id();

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
