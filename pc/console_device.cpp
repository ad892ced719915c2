// The CON device until the emulated 80x25 screen takes it over: bytes pass to host stdout.
#include "pc/console_device.h"

#include "pc/host/host_stdout.h"

namespace pc {

void console_device_write(const char* bytes, size_t length) { host::write_stdout(bytes, length); }

}  // namespace pc
