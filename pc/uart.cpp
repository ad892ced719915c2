// The 8250 UART model: a register file per chip and one "recompute the interrupt" step that every
// register change runs.
//
// Modelled: receive buffer / transmit holding register, divisor latch behind LCR bit 7, IER (bits
// 0-3 stored, bits 0 and 1 acted on), IIR with received data before transmit-empty, LCR, MCR (DTR
// to the line, OUT2 gating the IRQ line), LSR bits 0 (data ready), 1 (overrun), 5 and 6 (holding
// and shift register empty), MSR bits 4 (CTS), 5 (DSR) and 7 (DCD), the scratch register.
// Left out on purpose: line speed and format (the line has none), the delta bits of MSR and the
// modem-status and line-status interrupts (the kit never enables them), loopback mode, FIFOs.
//
// Sections: chip state / interrupt / line traffic / registers / wiring.
#include "pc/uart.h"

#include "pc/cpu.h"
#include "pc/pic.h"
#include "pc/runtime.h"
#include "pc/wait.h"

namespace pc {

// --- Chip state ---------------------------------------------------------------------------------

namespace {

struct Uart {
    SerialLine line;             // uart_connect; read == nullptr: nothing wired
    uint8_t rbr = 0;             // receive buffer, valid while data_ready
    bool data_ready = false;     // LSR bit 0: set when a byte arrives, cleared by reading RBR
    bool overrun = false;        // LSR bit 1: never set, the line holds bytes until RBR is free
    uint8_t thr = 0;             // transmit holding register, valid while thr_full
    bool thr_full = false;       // a written byte the line has not taken yet (LSR bit 5 clear)
    bool thre_pending = false;   // transmit-empty interrupt latched; cleared by IIR read or THR write
    uint8_t ier = 0;             // interrupt enable, bits 0-3
    uint8_t lcr = 0;             // line control; bit 7 switches +0/+1 to the divisor latch
    uint8_t mcr = 0;             // modem control: bit 0 DTR, bit 1 RTS, bit 3 OUT2
    uint8_t scr = 0;             // scratch
    uint8_t dll = 0x0C, dlm = 0; // divisor latch (9600 baud), kept only to read back
    bool irq_high = false;       // what the chip drives onto its IRQ line now
    bool dcd_seen = false;       // carrier at the last refresh, to tell the time slice of a change
};

Uart chips[serial_port_count];
bool attached = false;

bool wired(const Uart& u) { return u.line.read != nullptr; }

// --- Interrupt ----------------------------------------------------------------------------------

uint8_t interrupt_id(const Uart& u) {
    if ((u.ier & 1) && u.data_ready) return 0x04;   // received data available: higher priority
    if ((u.ier & 2) && u.thre_pending) return 0x02; // transmit holding register empty
    return 0x01;                                    // nothing pending
}

void recompute(int index) {
    Uart& u = chips[index];
    // INTR reaches the 8259 only through OUT2, as on the PC's serial cards.
    bool high = (interrupt_id(u) & 1) == 0 && (u.mcr & 0x08) != 0;
    if (high != u.irq_high) {
        u.irq_high = high;
        pic_set_line(uart_irq[index], high);
    }
}

// --- Line traffic -------------------------------------------------------------------------------

void take_input(Uart& u) {
    if (u.data_ready || !wired(u)) return;
    uint8_t byte;
    if (u.line.read(u.line.user, &byte, 1) == 1) {
        u.rbr = byte;
        u.data_ready = true;
        note_device_input();  // a wait that already looked must not sleep past this byte
    }
}

void give_output(Uart& u) {
    if (!u.thr_full) return;
    // With nothing wired the byte shifts out into the void, as on a card without a cable.
    if (wired(u) && u.line.write(u.line.user, &u.thr, 1) != 1) return;
    u.thr_full = false;
    u.thre_pending = true;
}

bool carrier(const Uart& u) {
    return wired(u) && !hangup_signalled() && u.line.carrier(u.line.user);
}

uint8_t modem_status(const Uart& u) {
    uint8_t msr = 0;
    if (wired(u) && u.line.clear_to_send(u.line.user)) msr |= 0x10;
    if (wired(u)) msr |= 0x20;  // DSR: the modem is powered
    if (carrier(u)) msr |= 0x80;
    return msr;
}

void refresh(int index) {
    Uart& u = chips[index];
    take_input(u);
    give_output(u);
    bool dcd = carrier(u);
    if (dcd != u.dcd_seen) {
        u.dcd_seen = dcd;
        note_device_input();  // nor past a lost carrier
    }
    recompute(index);
}

// --- Registers ----------------------------------------------------------------------------------

int chip_of(uint16_t port) {
    for (int i = 0; i < serial_port_count; ++i)
        if (port >= uart_base[i] && port <= uart_base[i] + 7) return i;
    return -1;
}

uint8_t read_register(uint16_t port) {
    int index = chip_of(port);
    Uart& u = chips[index];
    uint8_t value;
    // Only the registers that report line traffic look at the line; the others just read back.
    switch (port - uart_base[index]) {
        case 0:
            if (u.lcr & 0x80) return u.dll;
            value = u.rbr;
            u.data_ready = false;
            take_input(u);  // the line's next byte is already waiting behind this one
            break;
        case 1:
            return (u.lcr & 0x80) ? u.dlm : u.ier;
        case 2:
            take_input(u);
            give_output(u);
            value = interrupt_id(u);
            if (value == 0x02) u.thre_pending = false;  // reading IIR clears THRE as its source
            break;
        case 3:
            return u.lcr;
        case 4:
            return u.mcr;
        case 5:
            take_input(u);
            give_output(u);
            value = uint8_t((u.data_ready ? 0x01 : 0) | (u.overrun ? 0x02 : 0) |
                            (u.thr_full ? 0 : 0x60));
            u.overrun = false;
            break;
        case 6:
            give_output(u);
            return modem_status(u);
        default:
            return u.scr;
    }
    recompute(index);
    return value;
}

void write_register(uint16_t port, uint8_t value) {
    int index = chip_of(port);
    Uart& u = chips[index];
    switch (port - uart_base[index]) {
        case 0:
            if (u.lcr & 0x80) {
                u.dll = value;
                return;
            }
            // A second byte written before the line took the first overwrites it, as on the chip.
            u.thr = value;
            u.thr_full = true;
            u.thre_pending = false;
            give_output(u);
            break;
        case 1:
            if (u.lcr & 0x80) {
                u.dlm = value;
                return;
            }
            // Enabling the transmit-empty interrupt while the holding register is empty raises it.
            if ((value & 2) && !(u.ier & 2) && !u.thr_full) u.thre_pending = true;
            u.ier = value & 0x0F;
            break;
        case 3:
            u.lcr = value;
            return;
        case 4: {
            bool dtr_was = u.mcr & 1;
            u.mcr = value & 0x1F;
            bool dtr = u.mcr & 1;
            if (dtr != dtr_was && wired(u)) u.line.set_dtr(u.line.user, dtr);
            break;
        }
        case 7:
            u.scr = value;
            return;
        default:  // IIR (no FIFO on an 8250), LSR and MSR are read-only
            return;
    }
    recompute(index);
}

// --- Wiring -------------------------------------------------------------------------------------

void device_poll() { uart_poll_lines(); }

void close_line(Uart& u) {
    if (!wired(u)) return;
    SerialLine line = u.line;
    u.line = SerialLine{};
    if (line.flush) line.flush(line.user);
    if (line.close) line.close(line.user);
}

}  // namespace

void uart_attach() {
    if (attached) return;
    attached = true;
    for (int i = 0; i < serial_port_count; ++i)
        attach_ports(PortDevice{uart_base[i], uint16_t(uart_base[i] + 7), read_register, write_register});
    add_device_poll(device_poll);
}

void uart_connect(int index, const SerialLine& line) {
    if (index < 0 || index >= serial_port_count) return;
    close_line(chips[index]);
    chips[index].line = line;
    refresh(index);
}

void uart_disconnect(int index) {
    if (index < 0 || index >= serial_port_count) return;
    close_line(chips[index]);
    refresh(index);
}

bool uart_connected(int index) {
    return index >= 0 && index < serial_port_count && wired(chips[index]);
}

void uart_refresh(int index) {
    if (index >= 0 && index < serial_port_count) refresh(index);
}

void uart_poll_lines() {
    for (int i = 0; i < serial_port_count; ++i) {
        Uart& u = chips[i];
        if (wired(u) && u.line.poll) u.line.poll(u.line.user);
        refresh(i);
    }
}

void uart_flush_lines() {
    for (auto& u : chips)
        if (wired(u) && u.line.flush) u.line.flush(u.line.user);
}

uint8_t uart_read_register(int index, int offset) {
    return read_register(uint16_t(uart_base[index] + (offset & 7)));
}

void uart_write_register(int index, int offset, uint8_t value) {
    write_register(uint16_t(uart_base[index] + (offset & 7)), value);
}

void uart_reset() {
    for (int i = 0; i < serial_port_count; ++i) {
        close_line(chips[i]);
        if (chips[i].irq_high) pic_set_line(uart_irq[i], false);
        chips[i] = Uart{};
    }
}

}  // namespace pc
