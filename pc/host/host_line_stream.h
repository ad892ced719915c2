// The line over host descriptors that every back-end but "none" shares: non-blocking reads in the
// device poll, output coalesced in a buffer and written when it fills or the program waits,
// telnet, the machine's coder of the caller's terminal, carrier and DTR as the back-end's kind says.
#pragma once
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/host/host_line.h"
#include "pc/host/host_telnet.h"

namespace pc::host {

enum class LineKind : uint8_t {
    socket,  // tcp-listen, tcp, fd:N on a socket: carrier while open, DTR off closes
    pipe,    // fd:N on anything else: the same
    stdio,   // stdin/stdout: carrier while stdin is open, DTR off puts stdout out of use
    tty,     // /dev/...: DCD, DTR and CTS from the modem lines; a pty has none and acts as a pipe
};

// True when descriptor `fd` is a socket, a pipe or a pty's terminal end: a line whose far end,
// once it has closed it, is gone for good (another terminal or a device may have a modem behind
// it, whose carrier comes back).
bool descriptor_closes_for_good(int fd);

struct StreamLine {
    LineKind kind = LineKind::pipe;
    int in_fd = -1, out_fd = -1;
    bool open = false;            // the connection is up (carrier on every kind without modem lines)
    // A network line (tcp-listen, tcp, a socket or pipe as fd:N or stdio): the far end's close is
    // final. `far_end_closed`: it has closed (end of file, or a read or write that failed).
    bool closes_for_good = false;
    bool far_end_closed = false;
    bool modem_lines = false;     // tty whose driver answers TIOCMGET
    int modem_bits = 0;           // TIOCMGET result, read in the device poll
    bool telnet = false;
    TelnetState telnet_state;
    // An RLogin connection after its handshake: the client's window-size messages (FF FF 's' 's'
    // and 8 bytes of sizes) are taken out of its bytes. `rlogin_cookie`: how many bytes of the
    // cookie have come (held back until they prove to be one), `rlogin_skip`: size bytes to go.
    bool rlogin = false;
    uint8_t rlogin_cookie = 0, rlogin_skip = 0;
    LineHooks hooks;              // what the line asks of the machine
    TerminalCoder coder;          // the caller's terminal, as the machine codes it
    bool coded_plainly = true;    // the coder passes every byte as it is (asked when it may change)
    // The caller's terminal type decides the coding (a telnet line without utf8 or cp437 option).
    bool choose_by_terminal = false;
    bool terminal_waited = false;     // the first output has waited for the answer (or its time)
    bool terminal_applied = false;    // the answer has gone to the coder
    uint64_t terminal_deadline_ms = 0;  // host monotonic time the first output waits until at most
    bool cr_pending = false;      // a CR went out without BINARY: a NUL follows unless LF does
    uint8_t in[8192];             // caller bytes decoded, for the UART
    size_t in_start = 0, in_end = 0;
    uint32_t changes = 0;         // counts reads that brought caller bytes and carrier changes
    uint8_t out[65536];           // bytes for the host, coalesced
    size_t out_start = 0, out_end = 0;
    int in_wait = -1, out_wait = -1;  // host_wait ids; out_wait only while output is held
    bool out_held = false;        // the host said EAGAIN: wait for POLLOUT
    // The caller taking bytes: all handed to the host; whether a TCP send queue tells what is still
    // in it (SIOCOUTQ); the count last seen taken and the host monotonic time it last moved (or
    // the output was held).
    uint64_t handed = 0;
    bool send_queue_known = false;
    uint64_t taken_seen = 0, taken_moved_ms = 0;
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
// The terminal on `fd` raw from `saved` (one byte at a time, no echo), with `control_flags`
// added to its c_cflag (host_line_tty.cpp).
void set_raw(int fd, const termios& saved, tcflag_t control_flags);

}  // namespace pc::host
