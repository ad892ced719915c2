// BIOS serial services (int 14h) over the UART model, port number in DX: 0 COM1, 1 COM2.
//   AH=1 send AL: raises DTR and RTS, waits for CTS and an empty holding register, writes it;
//        AH = line status, bit 7 set when the wait timed out.
//   AH=2 receive into AL: raises DTR and RTS, waits for data ready; AH = the line status's error
//        bits (bit 7 on time-out).
//   AH=3 status: AH = line status, AL = modem status.
// A program that polls the status with nothing to read and sends nothing in between is waiting:
// after a few such polls the status call gives up the time slice, as a multitasker's idle
// detection does, so the polling costs no host CPU and coalesced output reaches the caller. A
// program that gives up its time slices by itself between the polls is not counted: its own
// waits say how long it may sleep.
// A port with no card (DX of 2 and up, or -1) answers AH = 80h (time-out) and AL = 0, as a BIOS
// whose data area holds no address for it. Function 0 (initialise) is not modelled: the line
// speed and format are never programmed on this machine.
#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/uart.h"
#include "pc/uart_registers.h"
#include "pc/wait.h"

namespace pc {

namespace {

// The PC BIOS counts down a loop of roughly a second per wait; here it is a second of machine time,
// and the waiting gives up the time slice so the host can drain or deliver.
constexpr uint64_t bios_wait_ms = 1000;

// Status polls in a row that found no data and saw no send in between, per port.
constexpr int idle_polls_before_slice = 8;
int idle_polls[serial_port_count] = {};
uint64_t slices_at_poll[serial_port_count] = {};  // time_slices_taken at the last status poll

// Waits until register `reg` shows every bit of `mask`; false after the BIOS's wait.
bool wait_for(int port, int reg, uint8_t mask) {
    if ((uart_read_register(port, reg) & mask) == mask) return true;
    uint64_t start = clock_elapsed_ms();
    for (;;) {
        time_slice();
        if ((uart_read_register(port, reg) & mask) == mask) return true;
        if (clock_elapsed_ms() - start >= bios_wait_ms) return false;
    }
}

void raise_dtr_rts(int port) {
    uint8_t mcr = uart_read_register(port, uart_mcr);
    uint8_t both = mcr_dtr | mcr_rts;
    if ((mcr & both) != both) uart_write_register(port, uart_mcr, uint8_t(mcr | both));
}

void send(int port, Regs& r) {
    idle_polls[port] = 0;
    raise_dtr_rts(port);
    bool ready = wait_for(port, uart_msr, msr_cts) && wait_for(port, uart_lsr, lsr_thr_empty);
    if (ready) uart_write_register(port, uart_thr, r.al());
    uint8_t lsr = uart_read_register(port, uart_lsr);
    r.set_ah(ready ? uint8_t(lsr & ~int14_timed_out) : uint8_t(lsr | int14_timed_out));
}

void receive(int port, Regs& r) {
    raise_dtr_rts(port);
    bool ready = wait_for(port, uart_lsr, lsr_data_ready);
    if (ready) r.set_al(uart_read_register(port, uart_rbr));
    uint8_t lsr = uart_read_register(port, uart_lsr);
    r.set_ah(ready ? uint8_t(lsr & lsr_errors) : uint8_t(lsr | int14_timed_out));
}

void status(int port, Regs& r) {
    if (slices_at_poll[port] != time_slices_taken()) {
        slices_at_poll[port] = time_slices_taken();
        idle_polls[port] = 0;
    }
    if ((uart_read_register(port, uart_lsr) & lsr_data_ready) != 0) {
        idle_polls[port] = 0;
    } else if (++idle_polls[port] >= idle_polls_before_slice) {
        idle_polls[port] = 0;
        time_slice();
    }
    r.set_ah(uart_read_register(port, uart_lsr));
    r.set_al(uart_read_register(port, uart_msr));
}

}  // namespace

void int14(Regs& r) {
    machine_boundary();
    uint8_t function = r.ah();
    if (r.dx >= serial_port_count) {
        if (function >= 1 && function <= 3) r.ax = (function == 3) ? 0 : uint16_t(int14_timed_out << 8 | r.al());
        return;
    }
    int port = r.dx;
    switch (function) {
        case 1: send(port, r); break;
        case 2: receive(port, r); break;
        case 3: status(port, r); break;
        default: break;
    }
}

}  // namespace pc
