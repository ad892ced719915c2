// DOS's CON device: what int 21h writes to handles 1 and 2 and reads from handle 0.
// Output is interpreted as ANSI.SYS does on the 80x25 screen (pc/ansi_console.cpp).
#pragma once
#include <cstddef>

namespace pc {

void console_device_write(const char* bytes, size_t length);

}  // namespace pc
