// The 8259 programmable interrupt controller: ports 0x20 (command, EOI 0x20) and 0x21 (mask).
// IRQ n is delivered through vector 8 + n. Only what the kit uses is modelled: the mask register,
// one in-service level per IRQ, non-specific EOI, fixed priority (IRQ 0 highest).
#pragma once
#include <cstdint>

namespace pc {

// A device's interrupt request line changed (for a UART: its INTR output gated by OUT2): it rose
// (high) or fell. The device calls only when its line changes. The 8259 latches the rising edge
// as a request, as in edge-triggered mode on the PC.
void pic_set_line(int irq, bool high);

// The highest-priority request that is unmasked and not blocked by one in service, or -1.
int pic_pending_irq();
// The requests latched and unmasked, whether or not one in service holds them back: 0 says at
// once that pic_pending_irq has nothing (the usual case at a machine boundary).
uint8_t pic_unmasked_requests();
// Marks the IRQ in service and clears its request; the CPU then runs vector 8 + irq.
void pic_acknowledge(int irq);

// The 8259's two ports, as the CPU's port I/O reaches them (0x20: command and EOI, 0x21: mask).
uint8_t pic_port_read(uint16_t port);
void pic_port_write(uint16_t port, uint8_t value);

}  // namespace pc
