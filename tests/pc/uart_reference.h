// A plain model of the PC's two serial chips and its interrupt controller, for the oracle test
// (uart_oracle_test.cpp): the INS8250's registers as its data sheet gives them, the Intel 8259A
// as the PC sets it up (edge-triggered, fixed priority, IRQ 0 highest) with its initialisation
// words, and the CPU's interrupt flag with delivery at machine boundaries.
//
// Only what the machine models is here. Left out: line speed and format (the divisor latch only
// reads back), FIFOs, loopback mode, the MSR delta bits, the modem-status and line-status
// interrupts, parity, framing and break. The receiver never overruns: the line keeps its bytes
// until the receive buffer is free, and a byte waiting behind the one read enters the buffer as
// it is read. There is no line time: the holding register empties when the line takes its byte
// (THRE and TEMT together).
//
// The model is written for clarity, not speed: every register access first lets the chip meet
// its line (a free receive buffer takes the line's next byte, a full holding register offers its
// byte), then acts, then meets the line again, and the chip's interrupt output is worked out
// afresh after each of them.
#pragma once
#include <cstdint>
#include <functional>

namespace uart_reference {

// The far side of a chip's connector, as the reference chip meets it.
class Wire {
public:
    virtual ~Wire() = default;
    virtual bool next_byte(uint8_t& byte) = 0;  // a caller byte at the connector, taken
    virtual bool send_byte(uint8_t byte) = 0;   // true: the line took it
    virtual bool carrier() = 0;                 // DCD
    virtual bool clear_to_send() = 0;           // CTS
    virtual void dtr(bool on) = 0;              // DTR, as MCR bit 0 drives it
};

// --- INS8250 -------------------------------------------------------------------------------------

class Uart8250 {
public:
    Wire* wire = nullptr;
    const bool* hangup = nullptr;  // the host's hang-up signal: DCD reads absent

    // Power-on state. The data sheet leaves RBR and the divisor latch undefined after a reset;
    // the machine starts them at 0 and at 12 (9600 baud).
    uint8_t rbr = 0;
    bool data_ready = false;        // LSR bit 0
    uint8_t thr = 0;
    bool thr_full = false;          // LSR bits 5 and 6 clear
    bool thre_interrupt = false;    // the transmit-empty interrupt condition
    uint8_t ier = 0, lcr = 0, mcr = 0, scr = 0;
    uint8_t dll = 0x0C, dlm = 0;

    bool dlab() const { return (lcr & 0x80) != 0; }

    // The connector: a free receive buffer takes the line's next byte; a full holding register
    // hands its byte to the line, and THRE rises when the line takes it. True when anything moved.
    bool meet_line() {
        bool moved = false;
        if (wire == nullptr) return false;
        uint8_t byte;
        if (!data_ready && wire->next_byte(byte)) {
            rbr = byte;
            data_ready = true;
            moved = true;
        }
        if (thr_full && wire->send_byte(thr)) {
            thr_full = false;
            thre_interrupt = true;
            moved = true;
        }
        return moved;
    }

    // IIR's answer: received data available before transmit-empty; bit 0 set when none.
    uint8_t interrupt_id() const {
        if ((ier & 0x01) && data_ready) return 0x04;
        if ((ier & 0x02) && thre_interrupt) return 0x02;
        return 0x01;
    }
    // The INTR pin: an enabled condition is pending.
    bool intr() const { return interrupt_id() != 0x01; }
    // What reaches the 8259: on the PC's serial card INTR passes only through OUT2 (MCR bit 3).
    bool irq_line() const { return (mcr & 0x08) != 0 && intr(); }

    uint8_t read(int offset) {
        switch (offset & 7) {
            case 0: {
                if (dlab()) return dll;
                uint8_t value = rbr;  // with no data ready: the last byte received, again
                data_ready = false;
                return value;
            }
            case 1: return dlab() ? dlm : ier;
            case 2: {
                uint8_t id = interrupt_id();
                if (id == 0x02) thre_interrupt = false;  // read while it is the source
                return id;
            }
            case 3: return lcr;
            case 4: return mcr;
            case 5: return uint8_t((data_ready ? 0x01 : 0) | (thr_full ? 0 : 0x60));
            case 6: {
                bool connected = wire != nullptr;
                uint8_t msr = 0;
                if (connected && wire->clear_to_send()) msr |= 0x10;
                if (connected) msr |= 0x20;  // DSR: the modem is there
                if (connected && !(hangup != nullptr && *hangup) && wire->carrier()) msr |= 0x80;
                return msr;
            }
            default: return scr;
        }
    }

    void write(int offset, uint8_t value) {
        switch (offset & 7) {
            case 0:
                if (dlab()) {
                    dll = value;
                } else {
                    thr = value;  // a byte not yet taken is overwritten
                    thr_full = true;
                    thre_interrupt = false;  // writing THR clears transmit-empty
                }
                break;
            case 1:
                if (dlab()) {
                    dlm = value;
                } else {
                    // Enabling transmit-empty while the holding register is empty raises it.
                    if ((value & 0x02) && !(ier & 0x02) && !thr_full) thre_interrupt = true;
                    ier = value & 0x0F;
                }
                break;
            case 3: lcr = value; break;
            case 4: {
                bool dtr_was = (mcr & 0x01) != 0;
                mcr = value & 0x1F;
                bool dtr = (mcr & 0x01) != 0;
                if (dtr != dtr_was && wire != nullptr) wire->dtr(dtr);
                break;
            }
            case 7: scr = value; break;
            default: break;  // IIR, LSR and MSR take no writes on an 8250
        }
    }
};

// --- 8259A ---------------------------------------------------------------------------------------

class Pic8259 {
public:
    uint8_t irr = 0, isr = 0, imr = 0xF8;  // the PC's start-up mask: timer, keyboard, cascade open
    bool read_isr = false;                 // OCW3's register for port 0x20 reads
    uint8_t vector_base = 0x08;            // ICW2: the vector of IR0 (bits 3-7)
    int init_words = 0;                    // ICW2..4 that port 0x21 still takes after ICW1
    bool icw2_due = false;
    bool input[8] = {};                    // the IR pins

    // Edge-triggered: a rising edge latches the request; the machine withdraws a request whose
    // line falls before the CPU acknowledges it.
    void set_input(int irq, bool high) {
        uint8_t bit = uint8_t(1u << irq);
        if (high && !input[irq]) irr |= bit;
        if (!high) irr &= uint8_t(~bit);
        input[irq] = high;
    }

    // The request the CPU would be interrupted for: the highest-priority one unmasked, unless a
    // level of the same or higher priority is in service. -1: none.
    int next_request() const {
        for (int irq = 0; irq < 8; ++irq) {
            uint8_t bit = uint8_t(1u << irq);
            if (isr & bit) return -1;
            if (irr & ~imr & bit) return irq;
        }
        return -1;
    }

    void acknowledge(int irq) {
        uint8_t bit = uint8_t(1u << irq);
        irr &= uint8_t(~bit);
        isr |= bit;
    }

    uint8_t read(uint16_t port) const {
        if (port == 0x21) return imr;  // OCW1 reads back
        return read_isr ? isr : irr;
    }

    void write(uint16_t port, uint8_t value) {
        if (port == 0x21) {
            if (init_words > 0) {
                if (icw2_due) vector_base = value & 0xF8;  // ICW2; ICW3 and ICW4 change nothing here
                icw2_due = false;
                --init_words;
                return;
            }
            imr = value;  // OCW1
            return;
        }
        if (value & 0x10) {  // ICW1: mask cleared, edge sense reset, IRR to be read
            imr = 0;
            irr = 0;
            read_isr = false;
            init_words = 1 + ((value & 0x02) == 0 ? 1 : 0) + ((value & 0x01) != 0 ? 1 : 0);
            icw2_due = true;
            return;
        }
        if ((value & 0x18) == 0x08) {  // OCW3: RR, RIS
            if (value & 0x02) read_isr = (value & 0x01) != 0;
            return;
        }
        switch (value & 0xE0) {  // OCW2
            case 0x20:  // non-specific EOI: the highest-priority level in service ends
                for (int irq = 0; irq < 8; ++irq) {
                    if (isr & (1u << irq)) {
                        isr &= uint8_t(~(1u << irq));
                        break;
                    }
                }
                break;
            case 0x60: isr &= uint8_t(~(1u << (value & 7))); break;  // specific EOI
            default: break;  // rotation and priority commands: not modelled
        }
    }
};

// --- The machine: two chips on IRQ 4 and 3, the 8259, the CPU's interrupt flag -----------------

class Machine {
public:
    static constexpr uint16_t base[2] = {0x3F8, 0x2F8};
    static constexpr int irq_of[2] = {4, 3};

    Uart8250 uart[2];
    Pic8259 pic;
    bool interrupt_flag = true;
    bool hangup = false;
    // The program's handler for IRQ n, in vector 8 + n; it ends with its own EOI. Under another
    // vector base (ICW2) the IRQ finds no handler.
    std::function<void(int irq)> handler;
    // Set while the caller means an access as the chip's look at a line it has just changed;
    // anything else that finds the line moved since the chip last met it counts here.
    bool looking = false;
    int unlooked_changes = 0;

    Machine() {
        for (auto& u : uart) u.hangup = &hangup;
    }

    void connect(int chip, Wire* wire) {
        uart[chip].wire = wire;
        uart[chip].meet_line();
        drive_irq(chip);
    }

    // A register access as uart_read_register / uart_write_register make it: no boundary.
    uint8_t read_register(int chip, int offset) {
        before_access(chip);
        uint8_t value = uart[chip].read(offset);
        after_access(chip);
        return value;
    }
    void write_register(int chip, int offset, uint8_t value) {
        before_access(chip);
        uart[chip].write(offset, value);
        after_access(chip);
    }

    // IN and OUT: the access, then a machine boundary.
    uint8_t in(uint16_t port) {
        uint8_t value = 0xFF;
        if (int chip = chip_of(port); chip >= 0) {
            value = read_register(chip, port & 7);
        } else if (port == 0x20 || port == 0x21) {
            value = pic.read(port);
        }
        boundary();
        return value;
    }
    void out(uint16_t port, uint8_t value) {
        if (int chip = chip_of(port); chip >= 0) {
            write_register(chip, port & 7, value);
        } else if (port == 0x20 || port == 0x21) {
            pic.write(port, value);
        }
        boundary();
    }

    void disable_interrupts() { interrupt_flag = false; }
    void enable_interrupts() {
        interrupt_flag = true;
        boundary();
    }

    // The chip looks at its line (uart_refresh).
    void refresh(int chip) {
        uart[chip].meet_line();
        drive_irq(chip);
    }

    // While IF is set, every request due is taken: acknowledged, the handler run with IF clear,
    // IF set again as IRET does.
    void boundary() {
        while (interrupt_flag) {
            int irq = pic.next_request();
            if (irq < 0) return;
            pic.acknowledge(irq);
            interrupt_flag = false;
            if (handler && (irq == 3 || irq == 4) && pic.vector_base == 0x08) {
                handler(irq);
            } else {
                pic.write(0x20, uint8_t(0x60 | irq));  // nobody hooked it: ended at once
            }
            interrupt_flag = true;
        }
    }

private:
    static int chip_of(uint16_t port) {
        if ((port & 0xFFF8) == base[0]) return 0;
        if ((port & 0xFFF8) == base[1]) return 1;
        return -1;
    }
    void before_access(int chip) {
        if (uart[chip].meet_line() && !looking) ++unlooked_changes;
    }
    void after_access(int chip) {
        uart[chip].meet_line();
        drive_irq(chip);
    }
    void drive_irq(int chip) { pic.set_input(irq_of[chip], uart[chip].irq_line()); }
};

}  // namespace uart_reference
