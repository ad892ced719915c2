// The 8259 interrupt controller of the PC's first eight IRQs.
//
// Modelled: the request register (rising edges latched), the in-service register, the mask
// register (port 0x21, reads back), non-specific and specific EOI on port 0x20, fixed priority
// with IRQ 0 highest, and OCW3's choice of reading IRR or ISR at port 0x20.
// The initialisation sequence as the data sheet has it: ICW1 at port 0x20 clears the mask, forgets
// the edges latched so far and selects IRR for reading; the next writes to port 0x21 are ICW2
// (the vector of IRQ 0, bits 3-7), ICW3 unless ICW1 said the chip is single, ICW4 where ICW1 asked
// for it, and only then the mask again.
// Left out: the cascaded slave (IRQ 2 is only the cascade line here), rotating priorities, special
// mask mode, level-triggered mode and ICW4's modes (8086 mode, normal EOI, as the PC has them).
//
// A request whose line falls again before the CPU acknowledges it is withdrawn (the real chip
// would hand out a spurious IRQ 7 instead; nothing here wants one).
#include "pc/pic.h"

namespace pc {

namespace {

// The command words, told apart by their bits: ICW1 has bit 4 set, OCW3 bit 3 (and bit 4 clear),
// OCW2 neither; OCW2's bits 5-7 say which EOI.
constexpr uint8_t icw1_bit = 0x10;
constexpr uint8_t icw1_icw4_needed = 0x01, icw1_single = 0x02;  // IC4, SNGL
constexpr uint8_t icw2_vector_bits = 0xF8;
constexpr uint8_t ocw3_bits = 0x18, ocw3 = 0x08;
constexpr uint8_t ocw3_read_register = 0x02, ocw3_read_isr = 0x01;  // RR, RIS
constexpr uint8_t ocw2_eoi_bits = 0xE0;

// The IRQ inputs themselves are the devices' own (a UART's `irq_high`): each tells the chip when
// its line changes, and the chip keeps only what it latched.
struct Pic {
    uint8_t isr = 0;      // in service: set by acknowledge, cleared by EOI
    uint8_t imr = 0xF8;   // the PC's start-up mask: timer, keyboard and cascade open
    uint8_t irr = 0;      // requests latched on a rising edge, cleared by acknowledge
    bool read_isr = false;  // OCW3: port 0x20 reads ISR (true) or IRR (false)
    uint8_t vector_base = 8;  // ICW2: IRQ n is vector vector_base + n; the PC BIOS sets 08h
    // The initialisation words port 0x21 still takes after ICW1, in this order.
    bool icw2_due = false, icw3_due = false, icw4_due = false;
};
Pic pic;  // driven by the devices' lines, the CPU's delivery and the program's port writes

}  // namespace

void pic_set_line(int irq, bool high) {
    if (irq < 0 || irq > 7) return;
    uint8_t bit = uint8_t(1u << irq);
    if (high) {
        pic.irr |= bit;
    } else {
        pic.irr &= uint8_t(~bit);
    }
}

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

uint8_t pic_vector(int irq) { return uint8_t(pic.vector_base + (irq & 7)); }

uint8_t pic_port_read(uint16_t port) {
    if (port == pic_mask_port) return pic.imr;
    return pic.read_isr ? pic.isr : pic.irr;
}

void pic_port_write(uint16_t port, uint8_t value) {
    if (port == pic_mask_port) {
        if (pic.icw2_due) {
            pic.vector_base = value & icw2_vector_bits;
            pic.icw2_due = false;
        } else if (pic.icw3_due) {
            pic.icw3_due = false;  // the cascade's wiring: nothing hangs on IRQ 2 here
        } else if (pic.icw4_due) {
            pic.icw4_due = false;
        } else {
            pic.imr = value;  // OCW1
        }
        return;
    }
    if (value & icw1_bit) {
        pic.imr = 0;
        pic.irr = 0;  // the edge sense is reset: a line must rise again to ask
        pic.read_isr = false;
        pic.icw2_due = true;
        pic.icw3_due = (value & icw1_single) == 0;
        pic.icw4_due = (value & icw1_icw4_needed) != 0;
        return;
    }
    if ((value & ocw3_bits) == ocw3) {
        if (value & ocw3_read_register) pic.read_isr = (value & ocw3_read_isr) != 0;
        return;
    }
    switch (value & ocw2_eoi_bits) {  // OCW2
        case pic_eoi:  // non-specific EOI: the highest level in service ends
            for (int irq = 0; irq < 8; ++irq) {
                if (pic.isr & (1u << irq)) {
                    pic.isr &= uint8_t(~(1u << irq));
                    break;
                }
            }
            break;
        case pic_specific_eoi:  // specific EOI for level value & 7
            pic.isr &= uint8_t(~(1u << (value & 7)));
            break;
        default: break;
    }
}

}  // namespace pc
