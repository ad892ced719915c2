// int 21h: the DOS services the kit and acindex call, dispatched by AH.
#include "pc/dos.h"

#include "pc/machine.h"

namespace pc {

void dos_start() {}
void dos_stop() {}

void int21(Regs& r) {
    r.carry = true;
    r.ax = dos_invalid_function;
}

}  // namespace pc
