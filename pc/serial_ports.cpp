// The serial ports COM1 and COM2 and the line back-ends they are wired to.
#include "pc/machine.h"

namespace pc {

void serial_start() {}
void serial_stop() {}

}  // namespace pc
