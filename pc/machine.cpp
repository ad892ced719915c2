// Machine start and stop, in the order the pieces depend on each other.
#include "pc/machine.h"

namespace pc {

namespace {
bool started = false;
}

void machine_start() {
    if (started) return;
    started = true;
    clock_start();
    dos_start();
    console_start();
    serial_start();
}

void machine_stop() {
    if (!started) return;
    started = false;
    serial_stop();
    console_stop();
    dos_stop();
}

}  // namespace pc
