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
// A byte costs a few register steps, so the steps that run for every byte are inline and ask the
// line nothing it has already answered: output is gathered on the line's word of room and handed
// over in blocks, a line without new input or carrier change (its change count) is not asked again.
//
// Sections: chip state / interrupt / line traffic / registers / wiring.
#include "pc/uart.h"

#include <utility>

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
    // Output gathered for a line that offers write_room: bytes it has taken from THR (as the line
    // would have) and not yet handed over, and how many more it may take on the line's word.
    uint8_t gathered[256];
    size_t gathered_count = 0;
    size_t credit = 0;
    bool dry = false;            // the line had no input when its changes read `changes_at_dry`
    uint32_t changes_at_dry = 0;
    bool carrier_known = false;  // the line's carrier was `line_carrier` when its changes read
    bool line_carrier = false;   // `changes_at_carrier`
    uint32_t changes_at_carrier = 0;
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

void set_irq(int index, bool high) {
    chips[index].irq_high = high;
    pic_set_line(uart_irq[index], high);
}

// Every register access ends here; what runs on every byte is inline, what asks the line or the
// 8259 is not.
[[gnu::always_inline]] inline void recompute(int index) {
    const Uart& u = chips[index];
    // INTR reaches the 8259 only through OUT2, as on the PC's serial cards.
    bool high = (interrupt_id(u) & 1) == 0 && (u.mcr & 0x08) != 0;
    if (high != u.irq_high) set_irq(index, high);
}

// --- Line traffic -------------------------------------------------------------------------------

[[gnu::noinline]] void ask_for_input(Uart& u) {
    if (!wired(u)) return;
    uint8_t byte;
    if (u.line.read(u.line.user, &byte, 1) == 1) {
        u.rbr = byte;
        u.data_ready = true;
        note_device_input();  // a wait that already looked must not sleep past this byte
    } else if (u.line.changes != nullptr) {
        u.dry = true;
        u.changes_at_dry = *u.line.changes;
    }
}

[[gnu::always_inline]] inline void take_input(Uart& u) {
    if (u.data_ready) return;
    if (u.dry && *u.line.changes == u.changes_at_dry) return;  // nothing came since it was empty
    ask_for_input(u);
}

// Hands the gathered output to the line: within its word, it takes all of it.
void hand_over(Uart& u) {
    if (u.gathered_count == 0) return;
    size_t count = u.gathered_count;
    u.gathered_count = 0;
    u.line.write(u.line.user, u.gathered, count);
}

// Before the chip calls any other function of its line: the line sees everything written so far,
// and its word on room no longer holds.
void settle(Uart& u) {
    hand_over(u);
    u.credit = 0;
}

void taken_from_thr(Uart& u) {
    u.thr_full = false;
    u.thre_pending = true;
}

[[gnu::noinline]] void offer_output(Uart& u) {
    if (wired(u)) {
        if (u.gathered_count == sizeof u.gathered) hand_over(u);
        if (u.credit == 0 && u.line.write_room != nullptr) {
            hand_over(u);
            u.credit = u.line.write_room(u.line.user);
        }
        if (u.credit > 0) {
            u.gathered[u.gathered_count++] = u.thr;
            --u.credit;
        } else if (u.line.write(u.line.user, &u.thr, 1) != 1) {
            return;
        }
    }
    // With nothing wired the byte shifts out into the void, as on a card without a cable.
    taken_from_thr(u);
}

[[gnu::always_inline]] inline void give_output(Uart& u) {
    if (!u.thr_full) return;
    if (u.credit > 0 && u.gathered_count < sizeof u.gathered) {  // the line's word holds
        u.gathered[u.gathered_count++] = u.thr;
        --u.credit;
        taken_from_thr(u);
        return;
    }
    offer_output(u);
}

// CTS: on the line's word while it holds, else the line says.
[[gnu::always_inline]] inline bool clear_to_send(Uart& u) {
    if (u.credit > 0) return true;
    if (!wired(u)) return false;
    hand_over(u);
    return u.line.clear_to_send(u.line.user);
}

[[gnu::always_inline]] inline bool line_carrier(Uart& u) {
    if (u.carrier_known && *u.line.changes == u.changes_at_carrier) return u.line_carrier;
    bool present = u.line.carrier(u.line.user);
    if (u.line.changes != nullptr) {
        u.carrier_known = true;
        u.line_carrier = present;
        u.changes_at_carrier = *u.line.changes;
    }
    return present;
}

[[gnu::always_inline]] inline bool carrier(Uart& u) {
    return wired(u) && !hangup_signalled() && line_carrier(u);
}

[[gnu::always_inline]] inline uint8_t modem_status(Uart& u) {
    uint8_t msr = 0;
    if (clear_to_send(u)) msr |= 0x10;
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

// Only the registers that report line traffic look at the line; the others just read back.

[[gnu::always_inline]] inline uint8_t read_rbr(int index) {
    Uart& u = chips[index];
    if (u.lcr & 0x80) return u.dll;
    uint8_t value = u.rbr;
    u.data_ready = false;
    take_input(u);  // the line's next byte is already waiting behind this one
    recompute(index);
    return value;
}

[[gnu::always_inline]] inline uint8_t read_iir(int index) {
    Uart& u = chips[index];
    take_input(u);
    give_output(u);
    uint8_t value = interrupt_id(u);
    if (value == 0x02) u.thre_pending = false;  // reading IIR clears THRE as its source
    recompute(index);
    return value;
}

[[gnu::always_inline]] inline uint8_t read_lsr(int index) {
    Uart& u = chips[index];
    take_input(u);
    give_output(u);
    uint8_t value = uint8_t((u.data_ready ? 0x01 : 0) | (u.overrun ? 0x02 : 0) | (u.thr_full ? 0 : 0x60));
    u.overrun = false;
    recompute(index);
    return value;
}

[[gnu::always_inline]] inline uint8_t read_msr(int index) {
    Uart& u = chips[index];
    give_output(u);
    return modem_status(u);
}

[[gnu::always_inline]] inline void write_thr(int index, uint8_t value) {
    Uart& u = chips[index];
    if (u.lcr & 0x80) {
        u.dll = value;
        return;
    }
    // A second byte written before the line took the first overwrites it, as on the chip.
    u.thr = value;
    u.thr_full = true;
    u.thre_pending = false;
    give_output(u);
    recompute(index);
}

[[gnu::always_inline]] inline uint8_t read_chip(int index, int offset) {
    const Uart& u = chips[index];
    switch (offset) {
        case 0: return read_rbr(index);
        case 1: return (u.lcr & 0x80) ? u.dlm : u.ier;
        case 2: return read_iir(index);
        case 3: return u.lcr;
        case 4: return u.mcr;
        case 5: return read_lsr(index);
        case 6: return read_msr(index);
        default: return u.scr;
    }
}

[[gnu::always_inline]] inline void write_chip(int index, int offset, uint8_t value) {
    Uart& u = chips[index];
    switch (offset) {
        case 0:
            write_thr(index, value);
            return;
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
            if (dtr != dtr_was && wired(u)) {
                settle(u);
                u.line.set_dtr(u.line.user, dtr);
            }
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

// The I/O ports, one device per register, so that a port access lands in its register's code.
template <int index, int offset>
uint8_t read_port(uint16_t) {
    return read_chip(index, offset);
}

template <int index, int offset>
void write_port(uint16_t, uint8_t value) {
    write_chip(index, offset, value);
}

template <int index, int... offsets>
void attach_registers(std::integer_sequence<int, offsets...>) {
    (attach_ports(PortDevice{uint16_t(uart_base[index] + offsets), uint16_t(uart_base[index] + offsets),
                             read_port<index, offsets>, write_port<index, offsets>}),
     ...);
}

// --- Wiring -------------------------------------------------------------------------------------

void device_poll() { uart_poll_lines(); }

void close_line(Uart& u) {
    if (!wired(u)) return;
    settle(u);
    SerialLine line = u.line;
    u.line = SerialLine{};
    u.dry = u.carrier_known = false;
    if (line.flush) line.flush(line.user);
    if (line.close) line.close(line.user);
}

}  // namespace

void uart_attach() {
    if (attached) return;
    attached = true;
    static_assert(serial_port_count == 2);
    attach_registers<0>(std::make_integer_sequence<int, 8>{});
    attach_registers<1>(std::make_integer_sequence<int, 8>{});
    add_device_poll(device_poll);
}

void uart_connect(int index, const SerialLine& line) {
    if (index < 0 || index >= serial_port_count) return;
    close_line(chips[index]);
    chips[index].line = line;
    chips[index].dry = chips[index].carrier_known = false;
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
        if (wired(u) && u.line.poll) {
            settle(u);
            u.line.poll(u.line.user);
        }
        refresh(i);
    }
}

void uart_flush_lines() {
    for (auto& u : chips) {
        if (!wired(u)) continue;
        settle(u);
        if (u.line.flush) u.line.flush(u.line.user);
    }
}

uint8_t uart_read_register(int index, int offset) {
    return read_chip(index, offset & 7);
}

void uart_write_register(int index, int offset, uint8_t value) {
    write_chip(index, offset & 7, value);
}

bool uart_send_if_ready(int index, uint8_t byte, uint8_t& status) {
    Uart& u = chips[index];
    if ((u.mcr & 0x03) != 0x03) return false;  // MCR: DTR and RTS
    if (!u.thr_full && u.credit > 0 && u.gathered_count < sizeof u.gathered && !(u.lcr & 0x80) &&
        (u.data_ready || (u.dry && *u.line.changes == u.changes_at_dry))) {
        // What the steps below come to when the line's word holds and no input is to be taken:
        // CTS on, THR empty, the byte gathered at once, THRE set again, nothing else changed.
        u.thr = byte;
        u.gathered[u.gathered_count++] = byte;
        --u.credit;
        u.thre_pending = true;
        u.overrun = false;
        recompute(index);
        status = uint8_t((u.data_ready ? 0x01 : 0) | 0x60);
        return true;
    }
    give_output(u);  // MSR, of which only CTS is looked at
    if (!clear_to_send(u)) return false;
    if ((read_lsr(index) & 0x20) == 0) return false;
    write_thr(index, byte);
    status = read_lsr(index);
    return true;
}

void uart_reset() {
    for (int i = 0; i < serial_port_count; ++i) {
        close_line(chips[i]);
        if (chips[i].irq_high) pic_set_line(uart_irq[i], false);
        chips[i] = Uart{};
    }
}

}  // namespace pc
