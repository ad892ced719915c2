// The caller's terminal on a host line: the table of terminal types by their telnet name, and the
// coder the host's stream lines pass every byte through (a BBS terminal gets the kit's CP437 bytes
// as they are; a Unicode terminal gets each CP437 glyph as UTF-8, the cursor homed after every
// clear of the whole screen and its attributes reset when the call ends, and its typed UTF-8 comes
// back as CP437). Lines are opened here, with the machine's hooks (pc/host/host_line.h).
#pragma once
#include <string>
#include <string_view>

#include "pc/host/host_line.h"
#include "pc/terminal_types.h"

namespace pc {

// The machine's coder of one line's terminal (a Unicode terminal when `unicode`).
host::TerminalCoder make_terminal_coder(bool unicode);

// Opens the back-end a MOS_COMn value names for port `index`, as host::open_line does, with the
// machine's hooks: the terminal coder, the wake-up within a tick, the notice on the local screen.
bool open_host_line(const std::string& value, int index, SerialLine& line, std::string& error);

}  // namespace pc
