// The line a serial port is wired to, and the back-ends that make one, named by a MOS_COMn value:
//   none | tcp-listen:[ADDR:]PORT | tcp:HOST:PORT | fd:N | stdio | /dev/...
// then ",telnet" ",raw" ",utf8" ",cp437". tcp-listen waits here for its one caller (the machine
// shows the sysop a notice) before it returns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// What a serial port is wired to (pc/uart.h's chips drive it). A line is a struct of function
// pointers plus a user pointer, so that the chip never knows whether a socket, a terminal, a modem
// device or a test's scripted caller is on the other end. Every function is non-blocking; `read`
// and `write` only move bytes between the chip and the line's own buffers, `poll` is where the
// line looks at the host.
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
    // Optional: how many bytes the far end has taken from the line so far. On a TCP connection
    // these are the bytes that have left the kernel's send queue, so the count moves while a slow
    // caller reads, though the queue is too full for the line to take more; elsewhere, the bytes
    // handed to the host. A count that moves is a caller who is there.
    uint64_t (*taken)(void* user) = nullptr;
    // Optional: true once the far end has closed the line for good, as a network caller's FIN or
    // RST does. Its carrier will not come back and nobody is left to read what is queued, so the
    // waits meant for a modem (a short drop of carrier, a buffer draining) are not waited. A modem
    // line never says so: its carrier may come back.
    bool (*far_end_gone)(void* user) = nullptr;
};

}  // namespace pc

namespace pc::host {

// The most bytes a terminal coder makes of one byte of the program's.
constexpr size_t terminal_code_most = 4;

// The caller's terminal on a line, as the machine codes it: the program's bytes into what the
// terminal shows, and the terminal's bytes back into the program's. Telnet's framing (IAC, the
// NUL after a bare CR) is the line's own and lies outside: a coder sees only data bytes.
struct TerminalCoder {
    void* user = nullptr;  // the coder's own state, which `release` frees
    // One byte of the program's into `out`: at most terminal_code_most bytes, none of them 255
    // unless the byte is 255 and stays as it is. Returns how many.
    size_t (*encode)(void* user, uint8_t byte, uint8_t* out) = nullptr;
    // True while the coder passes every byte as it is, both ways (the line then skips it).
    bool (*plain)(void* user) = nullptr;
    // The call ends: what the terminal is still owed (at most terminal_code_most bytes, once).
    size_t (*finish)(void* user, uint8_t* out) = nullptr;
    // One data byte from the caller: the program's byte once a character is whole, else -1.
    int (*decode)(void* user, uint8_t byte) = nullptr;
    // The caller named its terminal type (empty: it refused to): the name decides the coding.
    void (*terminal_named)(void* user, std::string_view name) = nullptr;
    void (*release)(void* user) = nullptr;
};

// What a line asks of the machine, handed to every line opened.
struct LineHooks {
    // The coder of a new line's terminal: a Unicode terminal when `unicode` (the utf8 option),
    // else a BBS terminal, until a terminal type says otherwise.
    TerminalCoder (*make_coder)(bool unicode) = nullptr;
    // The next time slice returns within a clock tick: a modem's wires, which poll() does not
    // watch, are looked at that often.
    void (*wake_within_tick)() = nullptr;
    // Writes `text` on the local screen for the sysop (tcp-listen's wait for its caller); with
    // `now` the screen shows it at once, else when the program next waits.
    void (*notice)(const std::string& text, bool now) = nullptr;
    // The line waits in the host, outside the program's time slices (tcp-listen for its caller),
    // and wakes at least twice a second and on every signal: the machine keeps the sysop's screen
    // drawn meanwhile (a resized terminal is drawn anew).
    void (*waiting)() = nullptr;
};

// Opens the back-end `value` names for port `index` (0 COM1, 1 COM2). "none" leaves `line` empty.
// On failure returns false and says why in `error`; `line` is then empty.
bool open_line(const std::string& value, int index, const LineHooks& hooks, SerialLine& line,
               std::string& error);

}  // namespace pc::host
