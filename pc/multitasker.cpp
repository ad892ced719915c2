// The multitasker the program finds: int 15h answers as DESQview does (AX=1022h BX=0 returns its
// version, AX=1000h gives up the time slice) and int FEh AX=0001h is the other multitasker's
// time-slice call. Giving up the time slice is where the machine sleeps (pc/wait.cpp).
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/wait.h"

namespace pc {

namespace {
constexpr uint16_t desqview_version = 0x0200;  // BH major, BL minor: DESQview 2.00
}

void int15(Regs& r) {
    machine_boundary();
    if (r.ax == 0x1022 && r.bx == 0) {
        r.bx = desqview_version;
        r.carry = false;
        return;
    }
    if (r.ax == 0x1000) {
        time_slice();
        r.carry = false;
        return;
    }
    // Everything else the PC BIOS would answer is not there: AH=86h, carry set, as for an
    // unsupported function.
    r.set_ah(0x86);
    r.carry = true;
}

void intFE(Regs& r) {
    machine_boundary();
    if (r.ax == 0x0001) time_slice();
}

}  // namespace pc
