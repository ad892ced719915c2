// The two 8250 UARTs (COM1 at 0x3F8 on IRQ 4, COM2 at 0x2F8 on IRQ 3) and the line each is wired to.
// A line is a struct of function pointers plus a user pointer, so that the chip never knows whether
// a socket, a terminal, a modem device or a test's scripted caller is on the other end.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pc {

// What a serial port is wired to. Every function is non-blocking; `read` and `write` only move bytes
// between the chip and the line's own buffers, `poll` is where the line looks at the host.
struct SerialLine {
    void* user = nullptr;
    size_t (*read)(void* user, uint8_t* out, size_t max) = nullptr;          // caller bytes at hand
    size_t (*write)(void* user, const uint8_t* bytes, size_t count) = nullptr;  // takes what fits
    bool (*carrier)(void* user) = nullptr;         // DCD: someone is on the line
    bool (*clear_to_send)(void* user) = nullptr;   // CTS: the line can take more bytes now
    void (*set_dtr)(void* user, bool on) = nullptr;  // DTR from the modem control register
    void (*poll)(void* user) = nullptr;            // non-blocking look at the host
    void (*flush)(void* user) = nullptr;           // hand coalesced output to the host now
    void (*close)(void* user) = nullptr;           // the machine stops: release the host side
    // Optional, for a line that changes only inside its own functions (and while the machine
    // waits in a time slice), so that the chip need not ask it about every byte:
    //   write_room: how many bytes `write` would take whole now, with clear_to_send staying true
    //     all the while. The chip then gathers up to that many and hands them over together,
    //     before it calls any other function of the line. Should `write` take fewer after all,
    //     the chip keeps the rest and offers it again; its transmitter shows not empty until
    //     they are gone.
    //   changes: counts up whenever bytes arrive that `read` would hand out and whenever `carrier`
    //     may have changed. The chip asks `read` and `carrier` again only once it has moved since
    //     the chip found the line without input, or read its carrier.
    size_t (*write_room)(void* user) = nullptr;
    const uint32_t* changes = nullptr;
};

// Nothing reads this any more (the chip asks its line by the line's own change count).
extern std::atomic<uint32_t> line_events;
inline void note_line_event() { line_events.fetch_add(1, std::memory_order_release); }

constexpr int serial_port_count = 2;            // COM1 (index 0) and COM2 (index 1)
constexpr uint16_t uart_base[serial_port_count] = {0x3F8, 0x2F8};
constexpr int uart_irq[serial_port_count] = {4, 3};

// Claims the register ports of both chips (COM1 0x3F8-0x3FF, COM2 0x2F8-0x2FF) and registers the
// device poll (once).
void uart_attach();
// Wires port `index` to `line` (replacing what was there; the old line is closed). The chip's
// registers keep their values, as a cable change leaves the card alone.
void uart_connect(int index, const SerialLine& line);
// Unwires port `index` (closing its line): nothing connected, carrier absent.
void uart_disconnect(int index);
// True when something other than nothing is wired to port `index`.
bool uart_connected(int index);
// The chip looks at its line now: takes a waiting byte into the receive buffer, hands a held
// byte to the line, and recomputes its interrupt. Device polls and the test face call it.
void uart_refresh(int index);
// Lets every connected line look at the host, then refreshes both chips.
void uart_poll_lines();
// Flushes the coalesced output of every connected line.
void uart_flush_lines();
// A register of chip `index` (offset 0..7 from its base, pc/uart_registers.h), read or written as
// an IN or OUT instruction would, without the machine boundary that the CPU adds to every port
// access. The BIOS serial services use these: their call is one boundary of its own.
uint8_t uart_read_register(int index, int offset);
void uart_write_register(int index, int offset, uint8_t value);
// Closes every line and puts both chips back in their power-on state.
void uart_reset();

}  // namespace pc
