// The serial ports COM1 and COM2 and the line back-ends they are wired to: MOS_COM1 and MOS_COM2
// name the back-ends at machine start (pc/host/host_line.h opens them), and the test face's
// loopback line stands in for a caller in tests.
//
// Sections: start and stop / loopback line / test face.
#include <deque>

#include "pc/bios.h"
#include "pc/caller_terminal.h"
#include "pc/clock.h"
#include "pc/host/host_runtime.h"
#include "pc/cpu.h"
#include "pc/host/host_descriptors.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "pc/serial_test_face.h"
#include "pc/serial_wiring.h"
#include "pc/settings.h"
#include "pc/uart.h"
#include "pc/uart_registers.h"
#include "pc/wait.h"

namespace pc {

// --- Start and stop -----------------------------------------------------------------------------

namespace {
// Stays true for the life of the process: serial_stop resets the UARTs but leaves the hook
// registered, so a second serial_start must not add it again.
bool hook_added = false;
// Hands over bytes still gathered in the chips as well as output the lines hold back, so the
// caller has them before the machine waits.
void flush_lines_hook() { uart_flush_lines(); }

constexpr uint32_t default_stall_seconds = 60;
uint32_t stall_limit_ms = default_stall_seconds * 1000;  // serial_start; the test face sets it

// MOS_STALL_SECONDS: whole seconds, 1 to a day.
uint32_t stall_setting_ms() {
    std::string value = setting("MOS_STALL_SECONDS");
    if (value.empty()) return default_stall_seconds * 1000;
    uint64_t seconds = 0;
    if (!decimal_setting(value, 1, 86400, seconds))
        refuse_setting("MOS_STALL_SECONDS", value, "is not a number of seconds (1 to 86400)");
    return uint32_t(seconds * 1000);
}

// Whether a MOS_COMn value names a line: the back-end (none, tcp-listen:[ADDR:]PORT,
// tcp:HOST:PORT, fd:N, stdio, /dev/..., or dropfile for the program to wire), then options after
// commas, each one of telnet, raw, rlogin, utf8 and cp437 (utf8 and cp437 not both, nor rlogin and
// telnet). Whether the line can be opened is found out when it is.
bool names_a_line(std::string_view value) {
    size_t comma = value.find(',');
    std::string_view where = value.substr(0, comma);
    bool utf8 = false, cp437 = false, rlogin = false, telnet = false;
    while (comma != std::string_view::npos) {
        value.remove_prefix(comma + 1);
        comma = value.find(',');
        std::string_view option = value.substr(0, comma);
        if (option == "utf8") utf8 = true;
        else if (option == "cp437") cp437 = true;
        else if (option == "rlogin") rlogin = true;
        else if (option == "telnet") telnet = true;
        else if (option != "raw") return false;
    }
    if ((utf8 && cp437) || (rlogin && telnet)) return false;
    auto after = [&](std::string_view prefix, std::string_view& rest) {
        if (where.substr(0, prefix.size()) != prefix) return false;
        rest = where.substr(prefix.size());
        return true;
    };
    std::string_view rest;
    uint64_t number = 0;
    if (where == "none" || where == "stdio" || where == "dropfile") return true;
    if (after("tcp-listen:", rest)) {  // the port after the last colon; an address before it
        size_t colon = rest.rfind(':');
        return decimal_setting(colon == std::string_view::npos ? rest : rest.substr(colon + 1), 0, 65535, number);
    }
    if (after("tcp:", rest)) {
        size_t colon = rest.rfind(':');
        return colon != std::string_view::npos && colon > 0 && decimal_setting(rest.substr(colon + 1), 1, 65535, number);
    }
    if (after("fd:", rest)) return decimal_setting(rest, 0, 65535, number);
    if (after("/dev/", rest)) return !rest.empty();
    return false;
}
}  // namespace

uint32_t serial_stall_limit_ms() { return stall_limit_ms; }

uint64_t serial_output_taken(int port) { return uart_line_taken(port); }

bool serial_line_closed_for_good(int port) { return uart_line_gone_for_good(port); }

void serial_check_settings() {
    stall_limit_ms = stall_setting_ms();
    static constexpr const char* names[serial_port_count] = {"MOS_COM1", "MOS_COM2"};
    for (const char* name : names) {
        std::string value = setting(name, "none");
        if (!names_a_line(value))
            refuse_setting(name, value,
                           "names no line (none, tcp-listen:[ADDR:]PORT, tcp:HOST:PORT, fd:N, stdio, /dev/... or "
                           "dropfile, then options ,telnet ,raw or ,rlogin and ,utf8 or ,cp437)");
    }
}

void serial_start() {
    serial_check_settings();
    uart_attach();
    if (!hook_added) {
        hook_added = true;
        add_before_wait_hook(flush_lines_hook);
    }
    static constexpr const char* names[serial_port_count] = {"MOS_COM1", "MOS_COM2"};
    for (int i = 0; i < serial_port_count; ++i) {
        std::string value = setting(names[i], "none");
        if (names_dropfile_line(value)) continue;  // the program wires it from its drop file
        SerialLine line;
        std::string error;
        if (!open_host_line(value, i, line, error)) {
            write_output("COM" + std::to_string(i + 1) + ": " + error + "\r\n");
            continue;
        }
        if (line.read) uart_connect(i, line);
    }
}

// uart_reset flushes and closes each wired line before it clears the chip's registers.
void serial_stop() { uart_reset(); }

// --- Wiring by the program ----------------------------------------------------------------------

bool names_dropfile_line(std::string_view value) {
    constexpr std::string_view word = "dropfile";
    // The character after the word decides: "dropfile" and "dropfile,raw" match, "dropfiles" does
    // not. The size test comes first, so the index never runs past the end.
    return value.substr(0, word.size()) == word && (value.size() == word.size() || value[word.size()] == ',');
}

HandleKind inherited_handle_kind(long n) {
    switch (host::descriptor_kind(n)) {
        case host::DescriptorKind::closed: return HandleKind::closed;
        case host::DescriptorKind::socket: return HandleKind::socket;
        case host::DescriptorKind::terminal: return HandleKind::terminal;
        case host::DescriptorKind::pipe: return HandleKind::pipe;
        default: return HandleKind::other;
    }
}

bool wire_serial_port(int index, std::string_view value, std::string& error) {
    if (index < 0 || index >= serial_port_count) {
        error = "no such port";
        return false;
    }
    // Standard output now carries the caller: the local console must not draw on it.
    if (value.substr(0, 5) == "stdio") console_hand_over();
    SerialLine line;
    if (!open_host_line(std::string(value), index, line, error)) return false;
    if (line.read) uart_connect(index, line);
    return true;
}

void write_host_log(std::string_view text) {
    // Copied so that the text and its line end go out in a single write.
    std::string line(text);
    line += '\n';
    host::write_stderr(line.data(), line.size());
}

// --- Loopback line ------------------------------------------------------------------------------

namespace {

struct LoopbackLine {
    std::deque<uint8_t> to_kit;   // what the caller typed, not yet in the UART
    std::string received;         // what reached the caller
    bool carrier = true;
    bool closed_for_good = false;  // the caller closed the line as a network caller does
    bool cts = true;
    long host_room = -1;          // -1: the host takes everything
    bool dtr = false;
    uint64_t dtr_changed_at_ms = 0;
    int dtr_drops = 0;
    bool like_host = false;       // offers write_room and a change count, as the host's lines do
    uint32_t changes = 0;         // moved by the caller's bytes and by carrier changes
    test::SerialLineCalls calls;
    uint64_t taken = 0;           // what reached the caller, and what the test says it read beyond
};

// What the host-like line promises to take when its host takes everything: a block that is not a
// multiple of the chip's, so that promises end both with a block and within one.
constexpr size_t unlimited_write_room = 1000;

// The UART keeps a pointer to its element as the line's user pointer, so these must outlive the
// connection; tests change them in place.
LoopbackLine loopbacks[serial_port_count];

LoopbackLine& loop(void* user) { return *static_cast<LoopbackLine*>(user); }

size_t loop_read(void* user, uint8_t* out, size_t max) {
    LoopbackLine& l = loop(user);
    ++l.calls.reads;
    size_t n = 0;
    while (n < max && !l.to_kit.empty()) {
        out[n++] = l.to_kit.front();
        l.to_kit.pop_front();
    }
    return n;
}

size_t loop_write(void* user, const uint8_t* bytes, size_t count) {
    LoopbackLine& l = loop(user);
    ++l.calls.writes;
    if (l.host_room >= 0 && size_t(l.host_room) < count) count = size_t(l.host_room);
    l.received.append(reinterpret_cast<const char*>(bytes), count);
    l.calls.bytes_written += count;
    l.taken += count;
    if (l.host_room >= 0) l.host_room -= long(count);
    return count;
}

bool loop_carrier(void* user) {
    ++loop(user).calls.carrier;
    return loop(user).carrier;
}

uint64_t loop_taken(void* user) { return loop(user).taken; }
bool loop_far_end_gone(void* user) { return loop(user).closed_for_good; }

bool loop_cts(void* user) {
    ++loop(user).calls.clear_to_send;
    return loop(user).cts && loop(user).host_room != 0;
}

size_t loop_write_room(void* user) {
    LoopbackLine& l = loop(user);
    ++l.calls.write_room;
    if (!l.cts) return 0;
    return l.host_room >= 0 ? size_t(l.host_room) : unlimited_write_room;
}

void loop_poll(void*) {}

void loop_set_dtr(void* user, bool on) {
    LoopbackLine& l = loop(user);
    // Only a change from on to off counts as a drop; raising DTR just updates the level and the
    // time.
    if (l.dtr && !on) ++l.dtr_drops;
    l.dtr = on;
    l.dtr_changed_at_ms = clock_elapsed_ms();
}

// Maps a port number out of range to port 0, so the test face never indexes outside the array.
int checked(int port) { return port >= 0 && port < serial_port_count ? port : 0; }

void connect_loopback(int port, bool like_host) {
    port = checked(port);
    uart_attach();
    uart_flush_lines();  // the line this one replaces has had everything written to it
    loopbacks[port] = LoopbackLine{};
    loopbacks[port].like_host = like_host;
    SerialLine line;
    line.user = &loopbacks[port];
    line.read = loop_read;
    line.write = loop_write;
    line.carrier = loop_carrier;
    line.clear_to_send = loop_cts;
    line.set_dtr = loop_set_dtr;
    line.taken = loop_taken;
    line.far_end_gone = loop_far_end_gone;
    if (like_host) {
        line.poll = loop_poll;
        line.write_room = loop_write_room;
        line.changes = &loopbacks[port].changes;
    }
    uart_connect(port, line);
    loopbacks[port].dtr = (port_in(uint16_t(uart_base[port] + uart_mcr)) & mcr_dtr) != 0;  // the level already set
}

// A host's line changes its room and CTS only inside its own functions, where the chip has handed
// it everything and holds no word of room from before: the host-like line's host changes so.
void before_host_change(int port) {
    if (loopbacks[port].like_host) uart_flush_lines();
}

}  // namespace

// --- Test face ----------------------------------------------------------------------------------

namespace test {

void serial_loopback(int port) { connect_loopback(port, false); }

void serial_loopback_like_host(int port) { connect_loopback(port, true); }

void serial_caller_send(int port, std::string_view bytes) {
    port = checked(port);
    for (char c : bytes) loopbacks[port].to_kit.push_back(uint8_t(c));
    ++loopbacks[port].changes;
    uart_refresh(port);
    machine_boundary();
}

std::string serial_caller_take(int port) {
    uart_flush_lines();  // what the chip has gathered reaches the caller, as at every time slice
    std::string out;
    out.swap(loopbacks[checked(port)].received);
    return out;
}

void serial_set_carrier(int port, bool present) {
    loopbacks[checked(port)].carrier = present;
    ++loopbacks[checked(port)].changes;
}

void serial_close_for_good(int port) {
    loopbacks[checked(port)].carrier = false;
    loopbacks[checked(port)].closed_for_good = true;
    ++loopbacks[checked(port)].changes;
}

void serial_set_cts(int port, bool high) {
    port = checked(port);
    before_host_change(port);
    loopbacks[port].cts = high;
    uart_refresh(port);
}

void serial_set_host_room(int port, long bytes) {
    port = checked(port);
    before_host_change(port);
    loopbacks[port].host_room = bytes;
    uart_refresh(port);
}

SerialLineCalls serial_line_calls(int port) { return loopbacks[checked(port)].calls; }

void take_as_inherited(long n) { host::take_descriptor_as_inherited(n); }

bool serial_dtr(int port) { return loopbacks[checked(port)].dtr; }
uint64_t serial_dtr_changed_at_ms(int port) { return loopbacks[checked(port)].dtr_changed_at_ms; }
int serial_dtr_drops(int port) { return loopbacks[checked(port)].dtr_drops; }

// Lasts until the next serial_start, which sets the limit from MOS_STALL_SECONDS again.
void serial_set_stall_limit_ms(uint32_t ms) { stall_limit_ms = ms; }

void serial_caller_takes_queued(int port, long bytes) { loopbacks[checked(port)].taken += uint64_t(bytes); }

}  // namespace test

}  // namespace pc
