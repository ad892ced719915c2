// The machine's clock: host, virtual (MOS_CLOCK) or stepped (tests).
#include "pc/clock.h"

#include "pc/machine.h"

namespace pc {

void clock_start() {}

}  // namespace pc
