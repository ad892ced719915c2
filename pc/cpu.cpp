// The CPU as the kit sees it: the interrupt flag, the vector table, port I/O, and the delivery of
// hardware interrupts at machine boundaries.
//
// Sections: flag / vectors / ports / boundaries and delivery.
//
// Nothing runs behind the program's back: a device raises its line in the 8259 and the request
// waits until the next machine boundary finds IF set. Delivery then does what the CPU and IRET do
// around a handler: clear IF, run the handler of the 8259's vector for the IRQ (8 + irq as the
// BIOS set it up), set IF again. A handler that sets IF itself lets a higher-priority request in,
// as on the PC.
#include "pc/cpu.h"

#include "pc/host/host_clock.h"
#include "pc/pic.h"
#include "pc/wait.h"

namespace pc {

namespace {

bool interrupt_flag = true;          // IF: set at program start, as DOS hands it over
InterruptHandler vectors[256] = {};  // set_vector; null: nothing installed

constexpr int max_port_devices = 32;
PortDevice devices[max_port_devices] = {};  // attach_ports, newest last
int device_count = 0;
// Which device answers each port, as 1 + its index (0: nobody), so that a port access finds its
// device without a search.
uint8_t port_owner[0x10000] = {};

// When the next machine boundary looks at the host clock, which says whether the device polls are
// due: they run from a boundary at most every 1 ms of host time. Reading the host clock costs more
// than a BIOS call itself, and output makes a boundary or more per character, so the clock is read
// only every so many boundaries: 32 at first, twice as many after reads less than 20 us apart (up
// to 8192), 32 again after a read more than 100 us after the one before, so that slow boundaries
// bring it back at once.
struct BoundaryPolls {
    unsigned boundaries_to_clock_read = 1;   // counts down at every boundary
    unsigned boundaries_per_clock_read = 32;
    uint64_t clock_read_ns = 0;              // host time of the last clock read at a boundary
    uint64_t polls_ran_ns = 0;               // host time the device polls last ran
};
constexpr unsigned min_boundaries_per_clock_read = 32, max_boundaries_per_clock_read = 8192;
constexpr uint64_t fast_clock_reads_ns = 20000, slow_clock_reads_ns = 100000;
constexpr uint64_t boundary_poll_interval_ns = 1000000;
BoundaryPolls boundary_polls;

const PortDevice* device_for(uint16_t port) {
    uint8_t owner = port_owner[port];
    return owner == 0 ? nullptr : &devices[owner - 1];
}

bool pic_port(uint16_t port) { return port == pic_command_port || port == pic_mask_port; }

void clock_read_at_boundary() {
    BoundaryPolls& b = boundary_polls;
    uint64_t now_ns = host::monotonic_ns();
    uint64_t gap_ns = now_ns - b.clock_read_ns;
    b.clock_read_ns = now_ns;
    if (gap_ns < fast_clock_reads_ns && b.boundaries_per_clock_read < max_boundaries_per_clock_read)
        b.boundaries_per_clock_read *= 2;
    else if (gap_ns > slow_clock_reads_ns)
        b.boundaries_per_clock_read = min_boundaries_per_clock_read;
    b.boundaries_to_clock_read = b.boundaries_per_clock_read;
    if (now_ns - b.polls_ran_ns < boundary_poll_interval_ns) return;
    b.polls_ran_ns = now_ns;
    run_device_polls();
}

void deliver_interrupts() {
    while (interrupt_flag) {
        int irq = pic_pending_irq();
        if (irq < 0) return;
        pic_acknowledge(irq);
        interrupt_flag = false;
        if (InterruptHandler handler = vectors[pic_vector(irq)]) {
            handler();
        } else {
            // Nobody hooked this IRQ: end it here, as the BIOS's default handler does, so that it
            // does not hold back the levels below it.
            pic_port_write(pic_command_port, uint8_t(pic_specific_eoi | irq));
        }
        interrupt_flag = true;  // IRET
    }
}

// Inline in every port access: the interrupt driver's bytes went from 41.3 to 34.6 ns each
// (bench/serial_compare.py, BENCHMARKS.md); the BIOS path's stayed as they were.
[[gnu::always_inline]] inline void boundary() {
    if (--boundary_polls.boundaries_to_clock_read == 0) clock_read_at_boundary();
    if (interrupt_flag && pic_pending_irq() >= 0) deliver_interrupts();
}

}  // namespace

// --- flag ----------------------------------------------------------------------------------------

void disable_interrupts() { interrupt_flag = false; }

void enable_interrupts() {
    interrupt_flag = true;
    boundary();  // what came while IF was clear is due now
}

bool interrupts_enabled() { return interrupt_flag; }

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
    uint8_t value = 0xFF;  // an open bus
    if (pic_port(port)) {
        value = pic_port_read(port);
    } else if (const PortDevice* d = device_for(port); d != nullptr && d->read != nullptr) {
        value = d->read(port);
    }
    boundary();
    return value;
}

void port_out(uint16_t port, uint8_t value) {
    if (pic_port(port)) {
        pic_port_write(port, value);
    } else if (const PortDevice* d = device_for(port); d != nullptr && d->write != nullptr) {
        d->write(port, value);
    }
    boundary();
}

void attach_ports(const PortDevice& device) {
    for (int i = 0; i < device_count; ++i) {
        if (devices[i].first == device.first && devices[i].last == device.last) {
            devices[i] = device;  // the same device attached again (a port reopened)
            return;
        }
    }
    if (device_count == max_port_devices) return;
    devices[device_count++] = device;
    for (uint32_t port = device.first; port <= device.last; ++port) port_owner[port] = uint8_t(device_count);
}

// --- boundaries and delivery ---------------------------------------------------------------------

void machine_boundary() { boundary(); }

void restart_boundary_polls() {
    BoundaryPolls& b = boundary_polls;
    b.boundaries_to_clock_read = b.boundaries_per_clock_read;
    b.polls_ran_ns = host::monotonic_ns();
}

namespace test {

void clock_read_after_boundaries(unsigned n) { boundary_polls.boundaries_to_clock_read = n == 0 ? 1 : n; }

}  // namespace test

}  // namespace pc
