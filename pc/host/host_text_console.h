// The host side of the text console (pc/text_console.cpp): standard input and output as they
// are, no terminal modes changed (a terminal stays in its line mode, which echoes and edits the
// typed answer).
#pragma once

namespace pc::host {

bool text_stdout_is_terminal();
bool text_stdin_is_terminal();
// One byte of standard input: 1 read, 0 end of input (or an error that ends it).
int text_read_stdin_byte(char& byte);

}  // namespace pc::host
