// The 8250 UARTs' register file and the register steps that run for every byte, inline, so that
// the CPU's port I/O (pc/cpu.cpp) reaches a register without a table or a call. Only pc/uart.cpp
// and pc/cpu.cpp include this; everyone else goes through pc/uart.h.
//
// A byte costs a few register steps, so these steps ask the line nothing it has already answered:
// output is gathered on the line's word of room and handed over in blocks, a line without new
// input or carrier change (its change count) is not asked again. What asks the line or the 8259
// is out of line, in pc/uart.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc/pic.h"
#include "pc/runtime.h"
#include "pc/uart.h"

namespace pc::uart_chip {

// The change count a line without one stands at for ever; and, in a chip's `dry_at` and
// `carrier_at`, a count no line ever reads (what it stands for is not known).
inline const uint32_t no_change_count = 0;
constexpr uint64_t not_known = uint64_t(1) << 32;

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
    bool intr_rx = false;        // IER bit 0 with OUT2 on: received data drives the IRQ line
    bool intr_thre = false;      // IER bit 1 with OUT2 on: THRE drives the IRQ line
    bool dcd_seen = false;       // carrier at the last refresh, to tell the time slice of a change
    // Output gathered for a line that offers write_room: bytes it has taken from THR (as the line
    // would have) and not yet handed over. The line's word of room is kept as where it ends,
    // `gather_end` (gathered_count plus the bytes the line may still take on it), and
    // `gather_stop`, that end within the block (0 while LCR bit 7 makes +0 the divisor latch): a
    // byte gathered moves gathered_count alone, and one compare says whether the next may be
    // (`credit` and `set_credit` below).
    size_t gather_end = 0;
    size_t gather_stop = 0;
    uint8_t gathered[256];
    size_t gathered_count = 0;
    const uint32_t* changes = &no_change_count;  // the line's change count, or one that stays 0
    uint64_t dry_at = not_known;      // the line had no input when its change count read this
    uint64_t carrier_at = not_known;  // the line's carrier was `line_carrier` when it read this
    bool line_carrier = false;
    // The chip at rest (`at_rest` in pc/uart.cpp) when line_events stood at this: THR empty, no
    // byte in RBR, no overrun, a line wired whose change count stands where the chip last found
    // it without input and with the carrier it keeps, no hang-up signalled. While line_events
    // stays there and no step of the chip's own undoes it (those set not_known), IIR, LSR and MSR
    // reads know what their steps would find, with one test.
    uint64_t quiet_at = not_known;
};

extern Uart chips[serial_port_count];

inline bool wired(const Uart& u) { return u.line.read != nullptr; }

// Out of line (pc/uart.cpp): what asks the line or changes the 8259's input.
[[gnu::noinline]] void ask_for_input(Uart& u);
void hand_over(Uart& u);
[[gnu::noinline]] void offer_output(Uart& u);
[[gnu::noinline]] void write_control(int index, int offset, uint8_t value);  // IER, LCR, MCR, scratch
[[gnu::noinline]] bool ask_clear_to_send(Uart& u);
[[gnu::noinline]] bool ask_carrier(Uart& u);
[[gnu::noinline]] void note_quiet(Uart& u);  // sets quiet_at where the chip is at rest

// The bytes the line may still take on its word, and the word given anew.
[[gnu::always_inline]] inline size_t credit(const Uart& u) { return u.gather_end - u.gathered_count; }
[[gnu::always_inline]] inline bool has_credit(const Uart& u) { return u.gathered_count < u.gather_end; }
inline void set_credit(Uart& u, size_t room) {
    size_t limit = SIZE_MAX - u.gathered_count;
    u.gather_end = u.gathered_count + (room < limit ? room : limit);
    u.gather_stop = u.gather_end < sizeof u.gathered ? u.gather_end : sizeof u.gathered;
    if (u.lcr & 0x80) u.gather_stop = 0;  // +0 is the divisor latch: nothing is gathered
}
// The line's word holds, the block has room and +0 is THR: the next byte is gathered at once.
[[gnu::always_inline]] inline bool can_gather(const Uart& u) {
    return u.gathered_count < u.gather_stop;
}

[[gnu::always_inline]] inline bool quiet(const Uart& u) {
    return u.quiet_at == line_events.load(std::memory_order_relaxed);
}
[[gnu::always_inline]] inline void unsettle(Uart& u) { u.quiet_at = not_known; }

// --- Interrupt ----------------------------------------------------------------------------------

// On the interrupt path INTR falls at every IIR read and rises at every THR write: inline.
[[gnu::always_inline]] inline void set_irq(int index, bool high) {
    chips[index].irq_high = high;
    pic_set_line(uart_irq[index], high);
}

[[gnu::always_inline]] inline uint8_t interrupt_id(const Uart& u) {
    if (u.ier & u.data_ready & 1) return 0x04;            // received data available: higher priority
    if ((u.ier >> 1) & u.thre_pending & 1) return 0x02;   // transmit holding register empty
    return 0x01;                                          // nothing pending
}

// Every register access ends here.
[[gnu::always_inline]] inline void recompute(int index) {
    const Uart& u = chips[index];
    // INTR: a cause pending (interrupt_id not 1), reaching the 8259 only through OUT2, as on the
    // PC's serial cards.
    bool high = (u.intr_rx & u.data_ready) | (u.intr_thre & u.thre_pending);
    if (high != u.irq_high) set_irq(index, high);
}

// --- Line traffic -------------------------------------------------------------------------------

// Nothing for take_input to do: a byte waits in RBR, or nothing came since the line was empty.
[[gnu::always_inline]] inline bool input_settled(const Uart& u) {
    return u.data_ready | (*u.changes == u.dry_at);  // one branch where it is used, not two
}

// Nothing for take_input and give_output to do: what IIR and LSR reads mostly find.
[[gnu::always_inline]] inline bool steps_settled(const Uart& u) {
    return __builtin_expect(!u.thr_full & input_settled(u), 1);
}

[[gnu::always_inline]] inline void take_input(Uart& u) {
    if (!input_settled(u)) [[unlikely]] ask_for_input(u);
}

[[gnu::always_inline]] inline void taken_from_thr(Uart& u) {
    u.thr_full = false;
    u.thre_pending = true;
}

[[gnu::always_inline]] inline void give_output(Uart& u) {
    if (!u.thr_full) [[likely]] return;
    if (can_gather(u)) [[likely]] {  // the line's word holds
        u.gathered[u.gathered_count++] = u.thr;
        taken_from_thr(u);
        return;
    }
    offer_output(u);
}

// CTS: on the line's word while it holds, else the line says.
[[gnu::always_inline]] inline bool clear_to_send(Uart& u) {
    if (has_credit(u)) [[likely]] return true;
    return ask_clear_to_send(u);
}

[[gnu::always_inline]] inline bool line_carrier(Uart& u) {
    if (*u.changes == u.carrier_at) [[likely]] return u.line_carrier;
    return ask_carrier(u);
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

// --- Registers ----------------------------------------------------------------------------------

// Only the registers that report line traffic look at the line; the others just read back.

// A received byte is a step of its own (a key, not every byte sent): out of line.
[[gnu::noinline]] inline uint8_t read_rbr(int index) {
    Uart& u = chips[index];
    if (u.lcr & 0x80) return u.dll;
    unsettle(u);
    uint8_t value = u.rbr;
    u.data_ready = false;
    take_input(u);  // the line's next byte is already waiting behind this one
    recompute(index);
    return value;
}

// The IRQ line always shows what recompute makes of the registers (every step that changes one
// ends in recompute), so a step that changes none of IER, MCR, data_ready and thre_pending leaves
// it as it is. IIR and LSR reads mostly find nothing to take in and THR empty, and change nothing
// or, for IIR, only THRE.

[[gnu::noinline]] inline uint8_t read_iir_moving(int index) {
    Uart& u = chips[index];
    take_input(u);
    give_output(u);
    uint8_t value = interrupt_id(u);
    if (value == 0x02) u.thre_pending = false;  // reading IIR clears THRE as its source
    recompute(index);
    return value;
}

[[gnu::always_inline]] inline uint8_t read_iir_steps(int index) {
    Uart& u = chips[index];
    if (!steps_settled(u)) return read_iir_moving(index);
    // interrupt_id, laid out for the interrupt path: transmit-empty is what it finds most.
    if (u.ier & u.data_ready & 1) [[unlikely]] return 0x04;
    if ((u.ier >> 1) & u.thre_pending & 1) [[likely]] {
        // Reading IIR clears THRE as its source; no received data is pending either (IIR would
        // name it first), so INTR falls.
        u.thre_pending = false;
        if (u.irq_high) set_irq(index, false);
        return 0x02;
    }
    return 0x01;
}

[[gnu::noinline]] inline uint8_t read_iir_unquiet(int index) {
    uint8_t value = read_iir_steps(index);
    note_quiet(chips[index]);
    return value;
}

[[gnu::always_inline]] inline uint8_t read_iir(int index) {
    Uart& u = chips[index];
    if (!quiet(u)) [[unlikely]] return read_iir_unquiet(index);
    // The steps at rest: nothing to take in or hand over, no received data pending.
    if ((u.ier >> 1) & u.thre_pending & 1) [[likely]] {
        u.thre_pending = false;  // reading IIR clears THRE as its source, and INTR falls
        if (u.irq_high) set_irq(index, false);
        return 0x02;
    }
    return 0x01;
}

[[gnu::noinline]] inline uint8_t read_lsr_moving(int index) {
    Uart& u = chips[index];
    take_input(u);
    give_output(u);
    uint8_t value = uint8_t((u.data_ready ? 0x01 : 0) | (u.overrun ? 0x02 : 0) | (u.thr_full ? 0 : 0x60));
    u.overrun = false;
    recompute(index);
    return value;
}

[[gnu::always_inline]] inline uint8_t read_lsr_steps(int index) {
    Uart& u = chips[index];
    if (!steps_settled(u)) return read_lsr_moving(index);
    uint8_t value = uint8_t(0x60 | u.data_ready | (u.overrun << 1));
    if (u.overrun) [[unlikely]] u.overrun = false;
    return value;
}

[[gnu::noinline]] inline uint8_t read_lsr_unquiet(int index) {
    uint8_t value = read_lsr_steps(index);
    note_quiet(chips[index]);
    return value;
}

[[gnu::always_inline]] inline uint8_t read_lsr(int index) {
    if (quiet(chips[index])) [[likely]] return 0x60;  // THR and shifter empty, no data, no overrun
    return read_lsr_unquiet(index);
}

[[gnu::noinline]] inline uint8_t read_msr_unquiet(int index) {
    Uart& u = chips[index];
    give_output(u);
    uint8_t value = modem_status(u);
    note_quiet(u);
    return value;
}

[[gnu::always_inline]] inline uint8_t read_msr(int index) {
    Uart& u = chips[index];
    // At rest with the line's word holding: CTS on, DSR on, the carrier the chip keeps.
    if (quiet(u) && has_credit(u)) [[likely]] return u.line_carrier ? 0xB0 : 0x30;
    return read_msr_unquiet(index);
}

[[gnu::always_inline]] inline void write_thr(int index, uint8_t value) {
    Uart& u = chips[index];
    if (can_gather(u)) [[likely]] {  // +0 is THR (gather_stop is 0 while it is the divisor latch)
        // The line's word holds: the byte is gathered at once (THR is not kept: nothing reads it
        // back), THR is empty again and THRE set.
        u.gathered[u.gathered_count++] = value;
        u.thr_full = false;
        u.thre_pending = true;
        // recompute with THRE set: INTR is high wherever the transmit-empty interrupt is enabled
        // (or received data waits for its enabled interrupt) and OUT2 is on.
        bool high = u.intr_thre | (u.intr_rx & u.data_ready);
        if (high != u.irq_high) set_irq(index, high);
        return;
    }
    if (u.lcr & 0x80) [[unlikely]] {
        u.dll = value;
        return;
    }
    // A second byte written before the line took the first overwrites it, as on the chip.
    u.thr = value;
    unsettle(u);
    u.thr_full = true;
    u.thre_pending = false;
    give_output(u);
    recompute(index);
}

// IER, LCR, MCR and scratch (and the divisor latch) read back what was written.
[[gnu::noinline]] inline uint8_t read_control(int index, int offset) {
    const Uart& u = chips[index];
    switch (offset) {
        case 1: return (u.lcr & 0x80) ? u.dlm : u.ier;
        case 3: return u.lcr;
        case 4: return u.mcr;
        default: return u.scr;
    }
}

[[gnu::always_inline]] inline uint8_t read_chip(int index, int offset) {
    // The registers of every byte first, each a compare (a jump table costs more).
    if (offset == 2) return read_iir(index);
    if (offset == 5) return read_lsr(index);
    if (offset == 6) return read_msr(index);
    if (offset == 0) return read_rbr(index);
    return read_control(index, offset);
}

[[gnu::always_inline]] inline void write_chip(int index, int offset, uint8_t value) {
    if (offset == 0) {
        write_thr(index, value);
    } else {
        write_control(index, offset, value);
    }
}

// A register by its port: COM1 0x3F8-0x3FF, COM2 0x2F8-0x2FF.
[[gnu::always_inline]] inline uint8_t read_port(uint16_t port) {
    return (port & 0x100) ? read_chip(0, port & 7) : read_chip(1, port & 7);
}

[[gnu::always_inline]] inline void write_port(uint16_t port, uint8_t value) {
    if (port & 0x100) {
        write_chip(0, port & 7, value);
    } else {
        write_chip(1, port & 7, value);
    }
}

}  // namespace pc::uart_chip
