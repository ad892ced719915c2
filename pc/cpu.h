// The CPU as the kit sees it: the interrupt flag, the 256-entry vector table, port I/O, and the
// machine boundary at which pending hardware interrupts are delivered.
//
// Interrupts are delivered only at machine boundaries: every port access, every enable_interrupts,
// every BIOS/DOS service call and every time slice. At each the CPU looks at the 8259's INT
// output, as a real one does after every instruction: a request that came while IF was set is
// delivered at the very next boundary, one that came while IF was clear at the first boundary
// after IF is set again. Delivery clears the flag, runs the vector's handler (which ends with its
// own EOI to the 8259) and sets the flag again, as IRET does.
#pragma once
#include <cstdint>

namespace pc {

using InterruptHandler = void (*)();

void disable_interrupts();               // CLI
void enable_interrupts();                // STI, then a machine boundary
bool interrupts_enabled();               // the IF flag
bool save_and_disable_interrupts();      // PUSHF; CLI: returns the previous IF
void restore_interrupts(bool was_enabled);  // POPF of what save_and_disable_interrupts returned

InterruptHandler get_vector(uint8_t number);  // null when nothing is installed
void set_vector(uint8_t number, InterruptHandler handler);

// IN and OUT: each a machine boundary after the access.
uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);

// A device model claims a range of I/O ports (the 8259 has 0x20 and 0x21 of its own). A later
// claim overrides an earlier one, port by port. Unclaimed ports read 0xFF and ignore writes.
struct PortDevice {
    uint16_t first, last;
    uint8_t (*read)(uint16_t port);
    void (*write)(uint16_t port, uint8_t value);
};
void attach_ports(const PortDevice& device);

// A machine boundary: the device polls when they are due (pc/wait.h), then the delivery of what
// the 8259 has for a CPU with IF set.
void machine_boundary();
// The time slice has just run the device polls: the boundaries count towards the next from here.
void restart_boundary_polls();

}  // namespace pc

namespace pc::test {
// The next clock read of the boundaries (where the device polls may run) comes at the n-th
// boundary from now.
void clock_read_after_boundaries(unsigned n);
}  // namespace pc::test
