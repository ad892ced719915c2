// The PC text console as a console program drives it directly: the 16 text colours by number,
// the cursor by column and row counted from 1, clear screen, text and line ends, and a line read
// with echo. When standard output is a terminal the console writes ANSI sequences; otherwise
// plain text (colours, positions and clearing leave no trace), so a program can run from a
// script. Answers typed on a terminal are echoed by the terminal; answers read from a pipe or a
// file are echoed by the console, so that the transcript reads as if they had been typed. The end
// of the input reads as an empty answer.
//
// This console is separate from the 80x25 screen of the door's machine: a program that uses it
// calls text_console_claim_terminal before run_program, which keeps that screen headless.
#pragma once
#include <cstddef>
#include <string_view>

namespace pc {

// Before run_program: the machine's own local console stays off the terminal.
void text_console_claim_terminal();
// Text on the host's standard error, as it is and at once: a program's refusal of its command
// line, before run_program.
void write_error_text(std::string_view text);
// Inside the program: looks at standard input and output, and hooks the exit chain so that
// whatever is still buffered is written (and a terminal's colours reset) however the program ends.
void text_console_start();

void text_color(int colour);        // 0..15: 0 black, 3 cyan, 12 light red, 14 yellow, 15 white
void text_background(int colour);   // 0..7
void goto_xy(int column, int row);  // from 1, 1 at the top left
void clear_screen();                // in the background colour; the cursor goes to 1, 1
void write_text(std::string_view text);
void write_line(std::string_view text = {});  // the text and a line end
void text_console_flush();

// Reads a line of input with echo, keeping its first `capacity` characters (the rest of the line
// is read and dropped) and returns how many were kept. 0 at the end of the input.
int read_line(char* buffer, int capacity);

bool text_console_uses_ansi();  // standard output is a terminal

}  // namespace pc
