// BIOS video (int 10h) on the 80x25 text page, and the local console's start and stop.
#include "pc/machine.h"

namespace pc {

void console_start() {}
void console_stop() {}

}  // namespace pc
