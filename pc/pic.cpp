// The 8259 interrupt controller of the PC's first eight IRQs.
//
// Modelled: the request register (rising edges latched), the in-service register, the mask
// register (port 0x21, reads back), non-specific EOI (0x20) and specific EOI (0x60 + n) on port
// 0x20, fixed priority with IRQ 0 highest, and OCW3's choice of reading IRR or ISR at port 0x20.
// Left out: the cascaded slave (IRQ 2 is only the cascade line here), rotating priorities, special
// mask mode, level-triggered mode and the initialisation words (ICW1..4 are taken and ignored:
// the BIOS set the chip up before DOS started).
//
// A request whose line falls again before the CPU acknowledges it is withdrawn (the real chip
// would hand out a spurious IRQ 7 instead; nothing here wants one).
#include "pc/pic.h"

#include "pc/cpu.h"

namespace pc {

namespace {

// The IRQ inputs themselves are the devices' own (a UART's `irq_high`): each tells the chip when
// its line changes, and the chip keeps only what it latched.
struct Pic {
    uint8_t isr = 0;      // in service: set by acknowledge, cleared by EOI
    uint8_t imr = 0xF8;   // the PC's start-up mask: timer, keyboard and cascade open
    uint8_t irr = 0;      // requests latched on a rising edge, cleared by acknowledge
    bool read_isr = false;  // OCW3: port 0x20 reads ISR (true) or IRR (false)
};
Pic pic;  // driven by the devices' lines, the CPU's delivery and the program's port writes

}  // namespace

void pic_set_line(int irq, bool high) {
    if (irq < 0 || irq > 7) return;
    uint8_t bit = uint8_t(1u << irq);
    if (high) {
        pic.irr |= bit;
        if (bit & ~pic.imr) interrupt_request_changed();
    } else {
        pic.irr &= uint8_t(~bit);
    }
}

uint8_t pic_unmasked_requests() { return pic.irr & uint8_t(~pic.imr); }

int pic_pending_irq() {
    uint8_t ready = pic.irr & uint8_t(~pic.imr);
    if (ready == 0) return -1;  // the usual case at a machine boundary: nothing asks
    for (int irq = 0; irq < 8; ++irq) {
        uint8_t bit = uint8_t(1u << irq);
        if (pic.isr & bit) return -1;  // this one and everything below it waits for its EOI
        if (ready & bit) return irq;
    }
    return -1;
}

void pic_acknowledge(int irq) {
    if (irq < 0 || irq > 7) return;
    uint8_t bit = uint8_t(1u << irq);
    pic.irr &= uint8_t(~bit);
    pic.isr |= bit;
}

uint8_t pic_port_read(uint16_t port) {
    if (port == 0x21) return pic.imr;
    return pic.read_isr ? pic.isr : pic.irr;
}

void pic_port_write(uint16_t port, uint8_t value) {
    // A mask opened or a level ended may let a latched request through at the next boundary.
    interrupt_request_changed();
    if (port == 0x21) {
        pic.imr = value;
        return;
    }
    if (value & 0x10) return;  // ICW1: the chip is already initialised
    if ((value & 0x18) == 0x08) {  // OCW3
        if (value & 0x02) pic.read_isr = (value & 0x01) != 0;
        return;
    }
    switch (value & 0xE0) {  // OCW2
        case 0x20:  // non-specific EOI: the highest level in service ends
            for (int irq = 0; irq < 8; ++irq) {
                if (pic.isr & (1u << irq)) {
                    pic.isr &= uint8_t(~(1u << irq));
                    break;
                }
            }
            break;
        case 0x60:  // specific EOI for level value & 7
            pic.isr &= uint8_t(~(1u << (value & 7)));
            break;
        default: break;
    }
}

}  // namespace pc
