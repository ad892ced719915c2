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
// The register steps that run for every byte are inline in pc/uart_registers.h, which the CPU's
// port I/O includes; what asks the line or the 8259 is here.
//
// Sections: chip state / line traffic and the interrupt line / registers that only hold values /
// wiring.
#include "pc/uart.h"

#include "pc/uart_registers.h"

#include "pc/cpu.h"
#include "pc/pic.h"
#include "pc/runtime.h"
#include "pc/wait.h"

namespace pc {

// --- Chip state ---------------------------------------------------------------------------------

namespace uart_chip {

Uart chips[serial_port_count];

}  // namespace uart_chip

static_assert(std::atomic<uint32_t>::is_always_lock_free, "line_events is raised in a signal handler");
std::atomic<uint32_t> line_events{0};

using namespace uart_chip;

namespace {

bool attached = false;

}  // namespace

// --- Line traffic and the interrupt line, out of line -------------------------------------------

namespace uart_chip {

void ask_for_input(Uart& u) {
    unsettle(u);
    if (!wired(u)) return;
    uint8_t byte;
    if (u.line.read(u.line.user, &byte, 1) == 1) {
        u.rbr = byte;
        u.data_ready = true;
        note_device_input();  // a wait that already looked must not sleep past this byte
    } else if (u.line.changes != nullptr) {
        u.dry_at = *u.line.changes;
    }
}

// Hands the gathered output to the line: within its word, it takes all of it.
void hand_over(Uart& u) {
    if (u.gathered_count == 0) return;
    size_t count = u.gathered_count;
    size_t room = credit(u);
    u.gathered_count = 0;
    set_credit(u, room);
    u.line.write(u.line.user, u.gathered, count);
}

void offer_output(Uart& u) {
    if (wired(u)) {
        if (u.gathered_count == sizeof u.gathered) hand_over(u);
        if (!has_credit(u) && u.line.write_room != nullptr) {
            hand_over(u);
            set_credit(u, u.line.write_room(u.line.user));
        }
        if (has_credit(u)) {
            u.gathered[u.gathered_count++] = u.thr;
        } else if (u.line.write(u.line.user, &u.thr, 1) != 1) {
            return;
        }
    }
    // With nothing wired the byte shifts out into the void, as on a card without a cable.
    taken_from_thr(u);
}

bool ask_clear_to_send(Uart& u) {
    if (!wired(u)) return false;
    hand_over(u);
    return u.line.clear_to_send(u.line.user);
}

bool ask_carrier(Uart& u) {
    unsettle(u);
    bool present = u.line.carrier(u.line.user);
    if (u.line.changes != nullptr) {
        u.line_carrier = present;
        u.carrier_at = *u.line.changes;
    }
    return present;
}

// At rest: what quiet_at stands for. line_events is read first, so that a change to the line or
// the hang-up flag after it (a signal included) moves it past what is noted.
void note_quiet(Uart& u) {
    uint32_t events = line_events.load(std::memory_order_acquire);
    bool at_rest = !u.thr_full && !u.data_ready && !u.overrun && wired(u) && *u.changes == u.dry_at &&
                   *u.changes == u.carrier_at && !hangup_signalled();
    u.quiet_at = at_rest ? events : not_known;
}

}  // namespace uart_chip

namespace {

// Before the chip calls any other function of its line: the line sees everything written so far,
// and its word on room no longer holds.
void settle(Uart& u) {
    hand_over(u);
    set_credit(u, 0);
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

}  // namespace

// --- Registers that only hold values ------------------------------------------------------------

namespace uart_chip {

void write_control(int index, int offset, uint8_t value) {
    Uart& u = chips[index];
    unsettle(u);
    switch (offset) {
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
            set_credit(u, credit(u));  // the divisor latch bit decides whether THR gathers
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
    bool out2 = (u.mcr & 0x08) != 0;
    u.intr_rx = out2 && (u.ier & 1) != 0;
    u.intr_thre = out2 && (u.ier & 2) != 0;
    recompute(index);
}

}  // namespace uart_chip

namespace {

// --- Wiring -------------------------------------------------------------------------------------

void device_poll() { uart_poll_lines(); }

void close_line(Uart& u) {
    if (!wired(u)) return;
    settle(u);
    SerialLine line = u.line;
    unsettle(u);
    u.line = SerialLine{};
    u.changes = &no_change_count;
    u.dry_at = u.carrier_at = not_known;
    if (line.flush) line.flush(line.user);
    if (line.close) line.close(line.user);
}

}  // namespace

void uart_attach() {
    if (attached) return;
    attached = true;
    claim_uart_ports();
    add_device_poll(device_poll);
}

void uart_connect(int index, const SerialLine& line) {
    if (index < 0 || index >= serial_port_count) return;
    close_line(chips[index]);
    unsettle(chips[index]);
    chips[index].line = line;
    chips[index].changes = line.changes != nullptr ? line.changes : &no_change_count;
    chips[index].dry_at = chips[index].carrier_at = not_known;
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

bool uart_line_gone_for_good(int index) {
    if (!uart_connected(index)) return false;
    const SerialLine& line = chips[index].line;
    return line.far_end_gone != nullptr && line.far_end_gone(line.user);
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

namespace {
// uart_send_if_ready where the line's word does not hold or input is to be taken: the register
// steps one by one. Out of line, so that the usual send stays a leaf without saved registers.
[[gnu::noinline]] bool send_in_steps(int index, uint8_t byte, uint8_t& status) {
    Uart& u = chips[index];
    give_output(u);  // MSR, of which only CTS is looked at
    if (!clear_to_send(u)) return false;
    if ((read_lsr(index) & 0x20) == 0) return false;
    write_thr(index, byte);
    status = read_lsr(index);
    return true;
}
}  // namespace

bool uart_send_if_ready(int index, uint8_t byte, uint8_t& status) {
    Uart& u = chips[index];
    if ((u.mcr & 0x03) != 0x03) return false;  // MCR: DTR and RTS
    if (!u.thr_full && can_gather(u) && !(u.lcr & 0x80) &&
        input_settled(u)) {
        // What the steps below come to when the line's word holds and no input is to be taken:
        // CTS on, THR empty, the byte gathered at once, THRE set again, nothing else changed.
        u.thr = byte;
        u.gathered[u.gathered_count++] = byte;
        u.thre_pending = true;
        u.overrun = false;
        recompute(index);
        status = uint8_t((u.data_ready ? 0x01 : 0) | 0x60);
        return true;
    }
    return send_in_steps(index, byte, status);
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
        chips[i] = Uart{};
    }
}

}  // namespace pc
