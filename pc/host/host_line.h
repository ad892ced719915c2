// The line back-ends a serial port can be wired to, named by a MOS_COMn value:
//   none | tcp-listen:[ADDR:]PORT | tcp:HOST:PORT | fd:N | stdio | /dev/...   then ",telnet" ",raw" ",utf8"
// tcp-listen waits here for its one caller (saying so on the local screen) before it returns.
#pragma once
#include <string>

#include "pc/uart.h"

namespace pc::host {

// Opens the back-end `value` names for port `index` (0 COM1, 1 COM2). "none" leaves `line` empty.
// On failure returns false and says why in `error`; `line` is then empty.
bool open_line(const std::string& value, int index, SerialLine& line, std::string& error);

}  // namespace pc::host
