// Terminal types by their telnet name: a Unicode terminal (xterm's family) or a BBS terminal
// (ANSI.SYS's family). Plain text only: this file needs nothing of the machine.
#pragma once
#include <string_view>

namespace pc {

// True when the terminal type names a Unicode terminal (xterm's family); false for a BBS terminal
// (ANSI.SYS's family) and for any name the table does not know.
bool unicode_terminal(std::string_view name);

}  // namespace pc
