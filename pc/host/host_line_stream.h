// The line over host descriptors that every back-end but "none" shares: non-blocking reads in the
// device poll, output coalesced in a buffer and written when it fills or the program waits,
// telnet and UTF-8 filters, carrier and DTR as the back-end's kind says.
#pragma once
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/host/host_telnet.h"
#include "pc/uart.h"

namespace pc::host {

enum class LineKind : uint8_t {
    socket,  // tcp-listen, tcp, fd:N on a socket: carrier while open, DTR off closes
    pipe,    // fd:N on anything else: the same
    stdio,   // stdin/stdout: carrier while stdin is open, DTR off puts stdout out of use
    tty,     // /dev/...: DCD, DTR and CTS from the modem lines; a pty has none and acts as a pipe
};

struct StreamLine {
    LineKind kind = LineKind::pipe;
    int in_fd = -1, out_fd = -1;
    bool open = false;            // the connection is up (carrier on every kind without modem lines)
    bool modem_lines = false;     // tty whose driver answers TIOCMGET
    int modem_bits = 0;           // TIOCMGET result, read in the device poll
    bool telnet = false, utf8 = false;
    TelnetState telnet_state;
    uint32_t utf8_code = 0;       // UTF-8 character in progress from the caller
    int utf8_left = 0;            // continuation bytes still expected
    uint8_t in[8192];             // caller bytes decoded, for the UART
    size_t in_start = 0, in_end = 0;
    uint32_t changes = 0;         // counts reads that brought caller bytes and carrier changes
    uint8_t out[65536];           // bytes for the host, coalesced
    size_t out_start = 0, out_end = 0;
    int in_wait = -1, out_wait = -1;  // host_wait ids; out_wait only while output is held
    bool out_held = false;        // the host said EAGAIN: wait for POLLOUT
    bool in_paused = false;       // `in` is full: the host keeps the caller's bytes until it drains
    int saved_flags_in = -1, saved_flags_out = -1;
    bool termios_saved = false;
    termios saved_termios{};
};

// Makes the SerialLine over `s` (which the line then owns) and starts watching its descriptors.
// For telnet the door's opening negotiation is queued first.
SerialLine stream_line(StreamLine* s);

// Back-end openers (host_line_tcp.cpp, host_line_tty.cpp). Each fills the descriptors and kind.
bool open_tcp_listen(const std::string& where, int index, StreamLine& s, std::string& error);
bool open_tcp_connect(const std::string& where, StreamLine& s, std::string& error);
bool open_tty(const std::string& path, StreamLine& s, std::string& error);
void close_tty(StreamLine& s);

}  // namespace pc::host
