// The CPU as the kit sees it: the interrupt flag, the 256-entry vector table, port I/O, and the
// machine boundary at which pending hardware interrupts are delivered.
//
// Interrupts are delivered only at machine boundaries: every port access, every enable_interrupts,
// every BIOS/DOS service call and every time slice. Delivery clears the flag, runs the vector's
// handler (which ends with its own EOI to the 8259) and sets the flag again, as IRET does.
#pragma once
#include <cstdint>

namespace pc {

using InterruptHandler = void (*)();

void disable_interrupts();               // CLI
void enable_interrupts();                // STI, then a machine boundary
bool interrupts_enabled();               // the IF flag
bool save_and_disable_interrupts();      // PUSHF; CLI: returns the previous IF
void restore_interrupts(bool was_enabled);  // POPF of what save_and_disable_interrupts returned
// Interrupt handlers run so far (wrapping): code that keeps what a handler may change at hand
// across machine boundaries reads it again once this has moved.
uint32_t handlers_run();

InterruptHandler get_vector(uint8_t number);  // null when nothing is installed
void set_vector(uint8_t number, InterruptHandler handler);

uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);
// IN and OUT at port base + offset (a device's register by its offset), each a machine boundary
// like the two above; a driver whose register offsets are constants reaches a UART's register
// steps directly through these.
uint8_t port_in_at(uint16_t base, uint16_t offset);
void port_out_at(uint16_t base, uint16_t offset, uint8_t value);

// A device model claims a range of I/O ports. Unclaimed ports read 0xFF and ignore writes.
struct PortDevice {
    uint16_t first, last;
    uint8_t (*read)(uint16_t port);
    void (*write)(uint16_t port, uint8_t value);
};
void attach_ports(const PortDevice& device);
// The UARTs (pc/uart.h) take their ports, COM1 0x3F8-0x3FF and COM2 0x2F8-0x2FF, outside the table.
void claim_uart_ports();

// Delivers pending interrupts when IF is set, after letting the devices look at the host.
void machine_boundary();
// The same where the boundaries' count has just been started again (the time slice's device
// polls): the 8259 is asked at once.
void machine_boundary_asking_pic();
// The 8259 took a request on an unmasked line, or its mask or in-service levels changed: while IF
// is set, the next machine boundary delivers what is due.
void interrupt_request_changed();

}  // namespace pc
