// The serial ports' test face: a scripted caller on a loopback line whose modem lines a test sets
// (a pty has none). Port 0 is COM1, port 1 is COM2.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc::test {

// Wires the port to a fresh loopback line: carrier present, CTS high, host room unlimited. The
// plain line is asked about every byte; the host-like one offers what the host's stream lines
// offer (pc/uart.h): write_room (the host room, or 1000 bytes at a time while that is unlimited;
// none while CTS is low) and a change count that the caller's bytes and carrier changes move. Its
// host changes room and CTS only where the chip has handed it everything, as a host's line does.
void serial_loopback(int port);
void serial_loopback_like_host(int port);
// The caller types these bytes; the UART sees them at once and its interrupt is delivered at the
// next machine boundary (now, when interrupts are enabled).
void serial_caller_send(int port, std::string_view bytes);
// Everything the caller has received since the last call (what the chip has gathered is handed
// to the line first, as every time slice does).
std::string serial_caller_take(int port);
void serial_set_carrier(int port, bool present);
// The caller closes the line as a network caller does (a FIN): carrier gone, and for good.
void serial_close_for_good(int port);
void serial_set_cts(int port, bool high);
// How many more bytes the host side takes before it is full (CTS then also low); -1 unlimited.
void serial_set_host_room(int port, long bytes);
bool serial_dtr(int port);
// Machine clock (clock_elapsed_ms) of the last DTR change, and how many times DTR went off.
uint64_t serial_dtr_changed_at_ms(int port);
int serial_dtr_drops(int port);
// How often the chip called each function of the loopback line, and the bytes it wrote.
struct SerialLineCalls {
    long reads = 0, writes = 0, bytes_written = 0, write_room = 0, carrier = 0, clear_to_send = 0;
};
SerialLineCalls serial_line_calls(int port);
// The stall limit serial_stall_limit_ms reports (MOS_STALL_SECONDS otherwise, at machine start).
void serial_set_stall_limit_ms(uint32_t ms);
// The caller reads `bytes` that the host had queued for it: the line's count of bytes taken moves
// (pc::serial_output_taken), though its room stays as it is.
void serial_caller_takes_queued(int port, long bytes);

}  // namespace pc::test
