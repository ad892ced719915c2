// The 8259 programmable interrupt controller: ports 0x20 (command, EOI) and 0x21 (mask). IRQ n is
// delivered through vector 8 + n, unless a program initialises the chip with another base. Only
// what the kit uses is modelled: the mask register, one in-service level per IRQ, non-specific
// and specific EOI, fixed priority (IRQ 0 highest), and the initialisation words.
#pragma once
#include <cstdint>

namespace pc {

constexpr uint16_t pic_command_port = 0x20;  // ICW1, OCW2 and OCW3; reads IRR or ISR
constexpr uint16_t pic_mask_port = 0x21;     // ICW2-4 after ICW1, else OCW1: the interrupt mask register
constexpr uint8_t pic_eoi = 0x20;            // OCW2: non-specific EOI
constexpr uint8_t pic_specific_eoi = 0x60;   // OCW2: specific EOI, the level in bits 0-2

// A device's interrupt request line changed (for a UART: its INTR output gated by OUT2): it rose
// (high) or fell. The device calls only when its line changes. The 8259 latches the rising edge
// as a request, as in edge-triggered mode on the PC.
void pic_set_line(int irq, bool high);

// The highest-priority request that is unmasked and not blocked by one in service, or -1: while
// there is one, the chip's INT output to the CPU is high.
int pic_pending_irq();
// Marks the IRQ in service and clears its request (the CPU's interrupt acknowledge); the CPU then
// runs vector 8 + irq.
void pic_acknowledge(int irq);

// The vector the CPU runs for `irq`: ICW2's base (08h, as the BIOS programs it) plus the level.
uint8_t pic_vector(int irq);

// The 8259's two ports, as the CPU's port I/O reaches them.
uint8_t pic_port_read(uint16_t port);
void pic_port_write(uint16_t port, uint8_t value);

}  // namespace pc
