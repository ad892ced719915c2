// The 8250 UART, as its data sheet describes it: a register file per chip, one function per
// register read and write, and one `recompute` of the interrupt line that every register access
// which changes its inputs ends in.
//
// Modelled: receiver buffer / transmitter holding register, the divisor latch behind LCR's DLAB,
// IER (bits 0-3 stored, bits 0 and 1 acted on), IIR with received data before THR empty, LCR, MCR
// (DTR to the line, OUT2 gating the IRQ line), LSR bits 0 (data ready), 5 (THR empty) and 6
// (transmitter empty), MSR bits 4 (CTS), 5 (DSR) and 7 (DCD), the scratch register.
// Left out on purpose: line speed and format (the line has none), the error bits of LSR (the line
// delivers whole bytes and keeps them until RBR is free, so nothing is ever overrun), the delta
// bits of MSR and the line-status and modem-status interrupts (the kit never enables them),
// loopback mode, FIFOs.
//
// The transmitter's shift register is the line: a byte leaves THR when the line takes it. A line
// that offers `write_room` (pc/uart.h states the contract) has the bytes it promised to take
// gathered in `block` and handed over together.
//
// Sections: chip state / the interrupt line / the line / registers / ports / wiring.
#include "pc/uart.h"

#include <cstring>
#include <optional>

#include "pc/cpu.h"
#include "pc/pic.h"
#include "pc/runtime.h"
#include "pc/uart_registers.h"
#include "pc/wait.h"

namespace pc {

namespace {

// --- Chip state ---------------------------------------------------------------------------------

struct Uart {
    explicit Uart(int irq_input) : irq(irq_input) {}
    int irq;                       // the 8259 input its IRQ line drives
    // The registers. LSR and MSR are made from the state when read.
    uint8_t rbr = 0;               // receiver buffer, valid while data_ready
    uint8_t thr = 0;               // transmitter holding register, valid while thr_full
    uint8_t ier = 0;
    uint8_t lcr = 0;
    uint8_t mcr = 0;
    uint8_t scr = 0;
    uint8_t dll = 0x0C, dlm = 0;   // 9600 baud; kept only to read back
    bool data_ready = false;       // LSR bit 0: set as a byte arrives, cleared by reading RBR
    bool thr_full = false;         // LSR bit 5 clear: a byte written that the line has not taken
    bool thre_interrupt = false;   // set as THR empties; cleared by writing THR, or by reading IIR
                                   // while IIR names it
    bool irq_high = false;         // the IRQ line (INTR through OUT2), as the 8259 last saw it

    // The line, and what the chip knows of it.
    SerialLine line;               // read == nullptr: nothing wired
    uint8_t block[256];            // bytes taken from THR, not yet handed to the line
    size_t block_count = 0;
    size_t room = 0;               // more bytes the line's word of room still takes, past the block
    bool refused = false;          // the line took less of the block than it promised; the rest waits
    std::optional<uint32_t> dry_at;      // the line's change count when it last had no input
    std::optional<uint32_t> carrier_at;  // the line's change count when its carrier was read
    bool line_carrier = false;           // that carrier
    bool dcd_seen = false;         // DCD at the last refresh, to tell the time slice of a change
};

Uart chips[serial_port_count] = {Uart(uart_irq[0]), Uart(uart_irq[1])};
bool attached = false;

bool wired(const Uart& u) { return u.line.read != nullptr; }
bool dlab(const Uart& u) { return (u.lcr & lcr_dlab) != 0; }

// --- The interrupt line -------------------------------------------------------------------------

// INTR: received data or THR empty, each where IER enables it. On the PC's serial cards it reaches
// the 8259 only through OUT2. Its inputs are IER, OUT2, data ready and the THRE interrupt; every
// register access that changes one of them ends here, so that the line always shows them.
void recompute(Uart& u) {
    uint8_t causes = uint8_t((u.data_ready ? ier_rx_data : 0) | (u.thre_interrupt ? ier_thr_empty : 0));
    bool high = (u.ier & causes) != 0 && (u.mcr & mcr_out2) != 0;
    if (high == u.irq_high) return;
    u.irq_high = high;
    pic_set_line(u.irq, high);
}

// --- The line -----------------------------------------------------------------------------------

// The line's change count still stands where it stood at `at`.
bool unchanged_since(const Uart& u, const std::optional<uint32_t>& at) {
    return at.has_value() && *u.line.changes == *at;
}

// The block goes to the line; what the line does not take stays, refused, for the next offer,
// and its word of room no longer holds.
void hand_over(Uart& u) {
    if (u.block_count == 0) return;
    size_t taken = u.line.write(u.line.user, u.block, u.block_count);
    if (taken >= u.block_count) {
        u.block_count = 0;
        u.refused = false;
        return;
    }
    std::memmove(u.block, u.block + taken, u.block_count - taken);
    u.block_count -= taken;
    u.refused = true;
    u.room = 0;
}

// Before a call that may change what the line holds or takes (CTS, DTR, poll, flush, close): the
// line has everything written so far, and its word of room is spent.
void settle(Uart& u) {
    hand_over(u);
    u.room = 0;
}

// THR's byte has moved on: THR is empty, and the THRE interrupt raised.
void thr_emptied(Uart& u) {
    u.thr_full = false;
    u.thre_interrupt = true;
}

// THR's byte goes to the line where the line takes it, after what the line refused before. True
// when it went.
bool send_on(Uart& u) {
    if (u.refused) hand_over(u);
    if (!u.thr_full || u.refused) return false;
    if (!wired(u)) {
        thr_emptied(u);  // shifted out into the void, as on a card without a cable
        return true;
    }
    if (u.room == 0 && u.line.write_room != nullptr) {
        hand_over(u);
        if (u.refused) return false;
        u.room = u.line.write_room(u.line.user);
    }
    if (u.room > 0) {
        if (u.block_count == sizeof u.block) {
            hand_over(u);
            if (u.refused) return false;
        }
        u.block[u.block_count++] = u.thr;
        --u.room;
    } else if (u.line.write(u.line.user, &u.thr, 1) != 1) {
        return false;
    }
    thr_emptied(u);
    return true;
}

// The transmitter, at every moment the chip looks at its line. True when THR's byte went.
bool transmit(Uart& u) { return (u.thr_full || u.refused) && send_on(u); }

// The line's next byte comes into RBR, if it has one. True when one came.
bool take_input(Uart& u) {
    hand_over(u);
    uint8_t byte;
    if (u.line.read(u.line.user, &byte, 1) != 1) {
        if (u.line.changes != nullptr) u.dry_at = *u.line.changes;
        return false;
    }
    u.rbr = byte;
    u.data_ready = true;
    note_device_input();  // a wait that already looked must not sleep past this byte
    return true;
}

// The receiver, at every moment the chip looks at its line: with RBR free, a line that may have
// input is asked for it. True when a byte came.
bool receive(Uart& u) {
    if (u.data_ready || !wired(u)) return false;
    if (unchanged_since(u, u.dry_at)) return false;  // dry, and nothing arrived since
    return take_input(u);
}

// CTS: on the line's word of room while it holds, else the line says.
bool clear_to_send(Uart& u) {
    if (!wired(u)) return false;
    if (u.room > 0) return true;
    settle(u);
    return u.line.clear_to_send(u.line.user);
}

// DCD: a line wired, no hang-up signalled, and the line's carrier, asked again once its change
// count has moved.
bool carrier_detect(Uart& u) {
    if (!wired(u) || hangup_signalled()) return false;
    if (unchanged_since(u, u.carrier_at)) return u.line_carrier;
    hand_over(u);
    u.line_carrier = u.line.carrier(u.line.user);
    if (u.line.changes != nullptr) u.carrier_at = *u.line.changes;
    return u.line_carrier;
}

// --- Registers ----------------------------------------------------------------------------------

uint8_t read_rbr(Uart& u) {
    uint8_t value = u.rbr;
    u.data_ready = false;
    receive(u);  // the line's next byte is already waiting behind this one
    recompute(u);
    return value;
}

void write_thr(Uart& u, uint8_t value) {
    u.thr = value;  // a byte written before the line took the one before replaces it, as on the chip
    u.thr_full = true;
    u.thre_interrupt = false;
    transmit(u);
    recompute(u);
}

uint8_t read_ier(Uart& u) { return u.ier; }

void write_ier(Uart& u, uint8_t value) {
    // Enabling the THRE interrupt while THR is empty raises it.
    if ((value & ier_thr_empty) && !(u.ier & ier_thr_empty) && !u.thr_full) u.thre_interrupt = true;
    u.ier = value & ier_bits;
    recompute(u);
}

uint8_t read_iir(Uart& u) {
    bool moved = receive(u);
    moved |= transmit(u);
    uint8_t id = iir_no_interrupt;
    if ((u.ier & ier_rx_data) && u.data_ready) {
        id = iir_rx_data;
    } else if ((u.ier & ier_thr_empty) && u.thre_interrupt) {
        id = iir_thr_empty;
        u.thre_interrupt = false;  // reading IIR while it names THR empty clears that interrupt
        moved = true;
    }
    if (moved) recompute(u);
    return id;
}

uint8_t read_lcr(Uart& u) { return u.lcr; }
void write_lcr(Uart& u, uint8_t value) { u.lcr = value; }

uint8_t read_mcr(Uart& u) { return u.mcr; }

void write_mcr(Uart& u, uint8_t value) {
    bool dtr_was = (u.mcr & mcr_dtr) != 0;
    u.mcr = value & mcr_bits;
    bool dtr = (u.mcr & mcr_dtr) != 0;
    if (dtr != dtr_was && wired(u)) {
        settle(u);
        u.line.set_dtr(u.line.user, dtr);
    }
    recompute(u);  // OUT2
}

uint8_t read_lsr(Uart& u) {
    bool moved = receive(u);
    moved |= transmit(u);
    if (moved) recompute(u);
    uint8_t value = 0;
    if (u.data_ready) value |= lsr_data_ready;
    if (!u.thr_full) value |= lsr_thr_empty;
    if (!u.thr_full && !u.refused) value |= lsr_tx_empty;
    return value;
}

uint8_t read_msr(Uart& u) {
    if (transmit(u)) recompute(u);
    uint8_t value = 0;
    if (clear_to_send(u)) value |= msr_cts;
    if (wired(u)) value |= msr_dsr;  // the modem is powered
    if (carrier_detect(u)) value |= msr_dcd;
    return value;
}

uint8_t read_scr(Uart& u) { return u.scr; }
void write_scr(Uart& u, uint8_t value) { u.scr = value; }

uint8_t read_dll(Uart& u) { return u.dll; }
void write_dll(Uart& u, uint8_t value) { u.dll = value; }
uint8_t read_dlm(Uart& u) { return u.dlm; }
void write_dlm(Uart& u, uint8_t value) { u.dlm = value; }

// The chip's address decoding: offsets 0 and 1 are the divisor latch while DLAB is set.
uint8_t read_rbr_or_dll(Uart& u) { return dlab(u) ? read_dll(u) : read_rbr(u); }
uint8_t read_ier_or_dlm(Uart& u) { return dlab(u) ? read_dlm(u) : read_ier(u); }

void write_thr_or_dll(Uart& u, uint8_t value) {
    if (dlab(u)) {
        write_dll(u, value);
    } else {
        write_thr(u, value);
    }
}

void write_ier_or_dlm(Uart& u, uint8_t value) {
    if (dlab(u)) {
        write_dlm(u, value);
    } else {
        write_ier(u, value);
    }
}

void write_read_only(Uart&, uint8_t) {}  // IIR (no FIFO control on an 8250), LSR and MSR

using RegisterRead = uint8_t (*)(Uart&);
using RegisterWrite = void (*)(Uart&, uint8_t);
constexpr RegisterRead register_reads[uart_register_count] = {
    read_rbr_or_dll, read_ier_or_dlm, read_iir, read_lcr, read_mcr, read_lsr, read_msr, read_scr};
constexpr RegisterWrite register_writes[uart_register_count] = {
    write_thr_or_dll, write_ier_or_dlm, write_read_only, write_lcr,
    write_mcr,        write_read_only,  write_read_only, write_scr};

uint8_t read_register(Uart& u, int offset) { return register_reads[offset](u); }
void write_register(Uart& u, int offset, uint8_t value) { register_writes[offset](u, value); }

// --- Ports --------------------------------------------------------------------------------------

Uart& chip_of(uint16_t port) { return (port & ~7) == uart_base[0] ? chips[0] : chips[1]; }
uint8_t read_port(uint16_t port) { return read_register(chip_of(port), port & 7); }
void write_port(uint16_t port, uint8_t value) { write_register(chip_of(port), port & 7, value); }

// --- Wiring -------------------------------------------------------------------------------------

void refresh(Uart& u) {
    receive(u);
    transmit(u);
    bool dcd = carrier_detect(u);
    if (dcd != u.dcd_seen) {
        u.dcd_seen = dcd;
        note_device_input();  // nor past a lost carrier
    }
    recompute(u);
}

void device_poll() { uart_poll_lines(); }

// What the chip knew of its line and had gathered for it goes with the line.
void forget_line(Uart& u) {
    u.line = SerialLine{};
    u.block_count = 0;
    u.room = 0;
    u.refused = false;
    u.dry_at.reset();
    u.carrier_at.reset();
}

// The line is closed after it has had all that was written to it: what it refused is offered once
// more after its flush. Bytes it refuses even then go with it.
void close_line(Uart& u) {
    if (!wired(u)) return;
    settle(u);
    if (u.refused && u.line.flush) {
        u.line.flush(u.line.user);
        hand_over(u);
    }
    SerialLine line = u.line;
    forget_line(u);
    if (line.flush) line.flush(line.user);
    if (line.close) line.close(line.user);
}

}  // namespace

void uart_attach() {
    if (attached) return;
    attached = true;
    for (uint16_t base : uart_base)
        attach_ports(PortDevice{base, uint16_t(base + uart_register_count - 1), read_port, write_port});
    add_device_poll(device_poll);
}

void uart_connect(int index, const SerialLine& line) {
    if (index < 0 || index >= serial_port_count) return;
    close_line(chips[index]);
    forget_line(chips[index]);
    chips[index].line = line;
    refresh(chips[index]);
}

void uart_disconnect(int index) {
    if (index < 0 || index >= serial_port_count) return;
    close_line(chips[index]);
    refresh(chips[index]);
}

bool uart_connected(int index) {
    return index >= 0 && index < serial_port_count && wired(chips[index]);
}

bool uart_line_gone_for_good(int index) {
    if (!uart_connected(index)) return false;
    const SerialLine& line = chips[index].line;
    return line.far_end_gone != nullptr && line.far_end_gone(line.user);
}

void uart_refresh(int index) {
    if (index >= 0 && index < serial_port_count) refresh(chips[index]);
}

void uart_poll_lines() {
    for (Uart& u : chips) {
        if (wired(u) && u.line.poll) {
            settle(u);
            u.line.poll(u.line.user);
        }
        refresh(u);
    }
}

void uart_flush_lines() {
    for (Uart& u : chips) {
        if (!wired(u)) continue;
        settle(u);
        if (u.line.flush) u.line.flush(u.line.user);
    }
}

uint8_t uart_read_register(int index, int offset) { return read_register(chips[index], offset & 7); }

void uart_write_register(int index, int offset, uint8_t value) {
    write_register(chips[index], offset & 7, value);
}

uint64_t uart_line_taken(int index) {
    if (index < 0 || index >= serial_port_count) return 0;
    Uart& u = chips[index];
    if (!wired(u) || u.line.taken == nullptr) return 0;
    settle(u);
    return u.line.taken(u.line.user);
}

void uart_reset() {
    for (int i = 0; i < serial_port_count; ++i) {
        close_line(chips[i]);
        if (chips[i].irq_high) pic_set_line(uart_irq[i], false);
        chips[i] = Uart(uart_irq[i]);
    }
}

}  // namespace pc
