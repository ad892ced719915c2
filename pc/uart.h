// The two 8250 UARTs (COM1 at 0x3F8 on IRQ 4, COM2 at 0x2F8 on IRQ 3) and the line each is wired to.
// A line is a SerialLine (pc/host/host_line.h): function pointers plus a user pointer, so that the
// chip never knows whether a socket, a terminal, a modem device or a test's scripted caller is on
// the other end.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc/host/host_line.h"

namespace pc {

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
// True once the far end of port `index`'s line has closed it for good (SerialLine::far_end_gone).
bool uart_line_gone_for_good(int index);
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
// How many bytes the far end of port `index`'s line has taken so far (SerialLine::taken); 0 for a
// line that does not tell.
uint64_t uart_line_taken(int index);
// Closes every line and puts both chips back in their power-on state.
void uart_reset();

}  // namespace pc
