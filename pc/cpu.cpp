// The CPU as the kit sees it: the interrupt flag, the vector table, port I/O, and the delivery of
// hardware interrupts at machine boundaries.
//
// Sections: flag / vectors / ports / delivery.
//
// Nothing runs behind the program's back: a device raises its line in the 8259 and the request
// waits until the next machine boundary finds IF set. Delivery then does what the CPU and IRET do
// around a handler: clear IF, run the handler of vector 8 + irq, set IF again. A handler that sets
// IF itself lets a higher-priority request in, as on the PC.
#include "pc/cpu.h"

#include "pc/pic.h"
#include "pc/uart_registers.h"
#include "pc/wait.h"

namespace pc {

namespace {

bool interrupt_flag = true;          // IF: set at program start, as DOS hands it over
InterruptHandler vectors[256] = {};  // set_vector; null: nothing installed
uint32_t handler_count = 0;          // handlers_run

constexpr int max_port_devices = 32;  // the UARTs claim one per register
PortDevice devices[max_port_devices] = {};  // attach_ports, newest last
int device_count = 0;
// Which device answers each port, as 1 + its index (0: nobody), so that a port access finds its
// device without a search. A later claim overrides an earlier one.
uint8_t port_owner[0x10000] = {};

const PortDevice* device_for(uint16_t port) {
    uint8_t owner = port_owner[port];
    return owner == 0 ? nullptr : &devices[owner - 1];
}

bool pic_port(uint16_t port) { return port == 0x20 || port == 0x21; }

// The UARTs' registers are reached without the table, their register steps inline: theirs are
// the busiest ports by far (a character on the interrupt path is four register accesses). A
// device attached over one of them later takes them back into the table, as a later claim
// overrides an earlier one.
// While they are reached directly, a port with the bits of this mask as in 0x2F8 is a UART's
// (0x2F8-0x2FF and 0x3F8-0x3FF); 0: none is (no port reads 0x2F8 under that mask).
constexpr uint16_t uart_ports_mask = 0xFEF8;
uint16_t uart_ports_direct = 0;
// The UARTs' bases while their ports are reached directly; a value no base has (above 0xFFFF)
// while not.
constexpr uint32_t no_base = 0x10000;
uint32_t direct_base[serial_port_count] = {no_base, no_base};
[[gnu::always_inline]] inline bool uart_port(uint16_t port) {
    return (port & uart_ports_direct) == 0x02F8;
}

[[gnu::noinline]] uint8_t table_port_in(uint16_t port) {
    if (pic_port(port)) return pic_port_read(port);
    if (const PortDevice* d = device_for(port); d != nullptr && d->read != nullptr) return d->read(port);
    return 0xFF;  // an open bus
}

[[gnu::noinline]] void table_port_out(uint16_t port, uint8_t value) {
    if (pic_port(port)) {
        pic_port_write(port, value);
    } else if (const PortDevice* d = device_for(port); d != nullptr && d->write != nullptr) {
        d->write(port, value);
    }
}

// Out of line: most boundaries find nothing to deliver, and a caller with the delivery inline
// pays for its saved registers at every call.
[[gnu::noinline]] void deliver_interrupts() {
    while (interrupt_flag) {
        int irq = pic_pending_irq();
        if (irq < 0) return;
        pic_acknowledge(irq);
        interrupt_flag = false;
        InterruptHandler handler = vectors[8 + irq];
        ++handler_count;
        if (handler != nullptr) {
            handler();
        } else {
            // Nobody hooked this IRQ: end it here, as the BIOS's default handler does, so that it
            // does not hold back the levels below it.
            pic_port_write(0x20, uint8_t(0x60 | irq));
        }
        interrupt_flag = true;  // IRET
    }
}

[[gnu::always_inline]] inline void deliver_if_due() {
    if (interrupt_flag && pic_unmasked_requests() != 0) [[unlikely]] deliver_interrupts();
}

// The boundary the count stops at: the device polls when their count is out, else the rest of
// that count goes on after it; then what is due is delivered.
[[gnu::noinline]] void boundary_at_count() {
    if (boundaries_banked != 0) {
        boundaries_before_clock_read = boundaries_banked;
        boundaries_banked = 0;
    } else {
        run_device_polls(true);
    }
    deliver_if_due();
}

// What every machine boundary does; inline in the port accesses, which make most of them. Only
// the count: a request that can be delivered at a boundary (IF set, an unmasked request latched)
// has cut the count short (interrupt_request_changed), or came while IF was clear and is looked
// for where IF is set again (enable_interrupts, the return from a handler).
[[gnu::always_inline]] inline void boundary() {
    if (--boundaries_before_clock_read == 0) [[unlikely]] boundary_at_count();
}

}  // namespace

// --- flag ----------------------------------------------------------------------------------------

void disable_interrupts() { interrupt_flag = false; }

void enable_interrupts() {
    interrupt_flag = true;
    // A boundary that asks the 8259: what came while IF was clear is due now.
    if (--boundaries_before_clock_read == 0) [[unlikely]] boundary_at_count();
    else deliver_if_due();
}

bool interrupts_enabled() { return interrupt_flag; }

uint32_t handlers_run() { return handler_count; }

bool save_and_disable_interrupts() {
    bool was = interrupt_flag;
    interrupt_flag = false;
    return was;
}

void restore_interrupts(bool was_enabled) {
    if (was_enabled) {
        enable_interrupts();
    } else {
        interrupt_flag = false;
    }
}

// --- vectors -------------------------------------------------------------------------------------

InterruptHandler get_vector(uint8_t number) { return vectors[number]; }

void set_vector(uint8_t number, InterruptHandler handler) { vectors[number] = handler; }

// --- ports ---------------------------------------------------------------------------------------

uint8_t port_in(uint16_t port) {
    uint8_t value = uart_port(port) ? uart_chip::read_port(port) : table_port_in(port);
    boundary();
    return value;
}

void port_out(uint16_t port, uint8_t value) {
    if (uart_port(port)) {
        uart_chip::write_port(port, value);
    } else {
        table_port_out(port, value);
    }
    boundary();
}

namespace {
// port_in_at and port_out_at for any other port: out of line, so that a driver's code holds only
// its own register steps.
[[gnu::noinline]] uint8_t other_port_in(uint16_t port) { return port_in(port); }
[[gnu::noinline]] void other_port_out(uint16_t port, uint8_t value) { port_out(port, value); }
}  // namespace

// The same accesses with the register apart from its device's base: where the offset is known
// where the call is compiled, the register's own steps are all that runs.
uint8_t port_in_at(uint16_t base, uint16_t offset) {
    if (offset < 8) [[likely]] {
        uint8_t value;
        if (base == direct_base[0]) [[likely]] {
            value = uart_chip::read_chip(0, offset);
        } else if (base == direct_base[1]) {
            value = uart_chip::read_chip(1, offset);
        } else {
            return other_port_in(uint16_t(base + offset));
        }
        boundary();
        return value;
    }
    return other_port_in(uint16_t(base + offset));
}

void port_out_at(uint16_t base, uint16_t offset, uint8_t value) {
    if (offset < 8) [[likely]] {
        if (base == direct_base[0]) [[likely]] {
            uart_chip::write_chip(0, offset, value);
        } else if (base == direct_base[1]) {
            uart_chip::write_chip(1, offset, value);
        } else {
            other_port_out(uint16_t(base + offset), value);
            return;
        }
        boundary();
        return;
    }
    other_port_out(uint16_t(base + offset), value);
}

namespace {

void add_device(const PortDevice& device) {
    if (device_count == max_port_devices) return;
    devices[device_count++] = device;
    for (uint32_t port = device.first; port <= device.last; ++port) port_owner[port] = uint8_t(device_count);
}

uint8_t uart_table_read(uint16_t port) { return uart_chip::read_port(port); }
void uart_table_write(uint16_t port, uint8_t value) { uart_chip::write_port(port, value); }

// A device attached over a UART port: the UARTs go into the table as devices of their own, and
// the newcomer takes its ports from them there.
void uarts_into_table() {
    uart_ports_direct = 0;
    direct_base[0] = direct_base[1] = no_base;
    for (uint16_t base : uart_base)
        add_device(PortDevice{base, uint16_t(base + 7), uart_table_read, uart_table_write});
}

}  // namespace

void attach_ports(const PortDevice& device) {
    for (int i = 0; i < device_count; ++i) {
        if (devices[i].first == device.first && devices[i].last == device.last) {
            devices[i] = device;  // the same device attached again (a port reopened)
            return;
        }
    }
    if (device_count == max_port_devices) return;
    if (uart_ports_direct != 0 && device.first <= 0x3FF && device.last >= 0x2F8) {
        bool over_a_uart = false;
        for (uint32_t port = device.first; port <= device.last; ++port) over_a_uart |= uart_port(uint16_t(port));
        if (over_a_uart) uarts_into_table();
    }
    add_device(device);
}

void claim_uart_ports() {
    uart_ports_direct = uart_ports_mask;
    direct_base[0] = uart_base[0];
    direct_base[1] = uart_base[1];
}

// --- delivery ------------------------------------------------------------------------------------

void machine_boundary() { boundary(); }

void machine_boundary_asking_pic() {
    boundary();
    deliver_if_due();
}

void interrupt_request_changed() {
    // The count stops at the next boundary; what was left of it is kept for the device polls.
    if (interrupt_flag && boundaries_before_clock_read > 1) [[unlikely]] {
        boundaries_banked += boundaries_before_clock_read - 1;
        boundaries_before_clock_read = 1;
    }
}

}  // namespace pc
