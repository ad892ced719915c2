// DOS standard output on the 80x25 page as ANSI.SYS shows it: control characters, the wrap at
// column 80, the scroll of the whole screen on a line feed in row 25, and the escape sequences that
// callers' output carries (SGR 0,1,5,7,30-37,40-47; CUP H/f; CUU/CUD/CUF/CUB; s/u; 2J; K).
// Anything else that starts with ESC is consumed and leaves nothing on the screen.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

void ansi_console_write(const char* bytes, size_t length);

// The attribute that characters written through DOS get (what SGR last made it).
uint8_t ansi_console_attribute();

// Bells written through DOS since the start (the test face; the terminal renderer sounds them).
uint32_t ansi_console_bells();

namespace test {
void ansi_console_reset();  // attribute 07, no saved cursor, no sequence in progress
}

}  // namespace pc
