// DOS's CON device: bytes written to handles 1 and 2 go to the screen through ANSI.SYS.
#include "pc/console_device.h"

#include "pc/ansi_console.h"

namespace pc {

void console_device_write(const char* bytes, size_t length) { ansi_console_write(bytes, length); }

}  // namespace pc
