// The node's console on its socket: the offer, the peers' first lines, the attached sysop's view
// of the page and keys, and the status line `--nodes` reads.
//
// Sections: state | status | the attached sysop | connections | offer and withdraw
//
// Nothing here runs while nobody is attached but the listening socket's watch, which wakes the
// time slice only when a peer connects. Attached, the page is drawn for the sysop before every
// wait and, while the program writes without waiting, every 50 ms, as the tty console draws it.
// The sysop's output is never waited for: while a frame has not all been taken, no new one is
// made (the next one carries every change since), so a stopped terminal costs the call nothing.
#include "pc/node_console.h"

#include <cstdio>

#include "pc/clock.h"
#include "pc/host/host_clock.h"
#include "pc/host/host_console_socket.h"
#include "pc/keyboard.h"
#include "pc/page_view.h"
#include "pc/screen.h"
#include "pc/settings.h"
#include "pc/wait.h"

namespace pc {

namespace {

// ---- state --------------------------------------------------------------------------------------

constexpr uint64_t frame_interval_ms = 50;
constexpr size_t longest_first_line = 64;
constexpr uint8_t message_byte = 0xFF;
constexpr uint8_t scan_f5 = 0x3F;

struct Status {
    std::string node = "1";
    std::string caller;
    int minutes_left = 0;
    bool minutes_known = false;
    std::string where;
    std::string since;  // HH:MM:SS of the last change of `where`
};

struct Attached {
    int connection = -1;  // -1: nobody attached
    PageView view;
    KeyDecoder decoder;
    int rows = 25, columns = 80;
    std::string frame;  // bytes made and not yet all taken by the socket
    size_t frame_sent = 0;
    uint8_t message[1] = {};       // the rows of a size message in progress
    int message_length = 0;        // bytes of a message from the peer in progress (FFh ...)
    bool timing_sequence = false;  // the decoder holds a key in progress since held_since_ms
    uint64_t held_since_ms = 0;
    uint64_t last_draw_ms = 0;
    uint32_t writes_since_clock_check = 0;
    bool shell_notice = false;  // the notice that F5 is not available here is shown
};

struct Pending {
    bool used = false;
    std::string line;
};

constexpr int max_connections = 4;

Status status;
Attached attached;
Pending pending[max_connections];

uint64_t now_ms() {
    return host::coarse_monotonic_ms();
}

// Texts in the status line: no TABs or controls, which would break its fields.
std::string field_text(std::string_view text) {
    std::string out;
    for (char c : text) out += uint8_t(c) < 32 || c == 127 ? ' ' : c;
    size_t end = out.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : out.substr(0, end + 1);
}

// ---- status -------------------------------------------------------------------------------------

std::string status_line() {
    std::string line = "node=" + status.node;
    line += "\tcaller=" + status.caller;
    line +=
        "\tminutes=" + (status.minutes_known ? std::to_string(status.minutes_left) : std::string());
    line += "\twhere=" + status.where;
    line += "\tsince=" + status.since;
    line += std::string("\tattached=") + (attached.connection >= 0 ? "yes" : "no");
    line += '\n';
    return line;
}

// ---- the attached sysop -------------------------------------------------------------------------

void detach() {
    if (attached.connection < 0) return;
    host::console_connection_close(attached.connection);
    attached.connection = -1;
    attached.frame.clear();
    attached.frame_sent = 0;
}

// Sends what the socket takes of the frame; the rest waits for room.
void send_frame() {
    if (attached.connection < 0) return;
    size_t left = attached.frame.size() - attached.frame_sent;
    if (left > 0) {
        long n = host::console_connection_write(attached.connection,
                                                attached.frame.data() + attached.frame_sent, left);
        if (n < 0) {
            detach();
            return;
        }
        attached.frame_sent += size_t(n);
    }
    bool all_sent = attached.frame_sent == attached.frame.size();
    if (all_sent) {
        attached.frame.clear();
        attached.frame_sent = 0;
    }
    host::console_connection_watch_writable(attached.connection, !all_sent);
}

// The shell would take the door's own terminal (or the caller's line, on a headless node), never
// the sysop's: the sysop's last row says so until the next key.
void draw_shell_notice(std::string& out) {
    int row = attached.view.shown_rows - 1;
    append_cursor_move(out, row, 0);
    static const char text[] =
        " The shell (F5) is not available on an attached console; any key goes on.";
    std::string line = text;
    line.resize(screen_columns - 1, ' ');
    out += "\x1b[0;30;47m";
    out += line;
    out += "\x1b[0m";
    attached.view.terminal_attribute = -1;
    for (ScreenCell& cell : attached.view.shadow[row])
        cell = ScreenCell{0xFF, 0xFF};  // drawn again after it
    append_cursor_move(out, screen.cursor_row < row ? screen.cursor_row : row,
                       screen.cursor_column);
}

void draw_frame() {
    attached.last_draw_ms = now_ms();
    if (attached.connection < 0 || !attached.frame.empty()) return;
    page_view_frame(attached.view, true, attached.rows, attached.columns, "Ctrl-] detaches.",
                    attached.frame);
    if (attached.shell_notice && !attached.frame.empty() && attached.view.notice_rows == 0)
        draw_shell_notice(attached.frame);
    send_frame();
}

void settle_sequence_timeout() {
    if (!key_decoder_waiting(attached.decoder)) {
        attached.timing_sequence = false;
        return;
    }
    uint64_t now = now_ms();
    if (!attached.timing_sequence) {
        attached.timing_sequence = true;
        attached.held_since_ms = now;
    }
    uint64_t waited = now - attached.held_since_ms;
    if (waited >= key_sequence_timeout_ms) {
        key_decoder_timeout(attached.decoder);
        key_decoder_deliver(attached.decoder);
        attached.timing_sequence = false;
        return;
    }
    double machine_ms = double(key_sequence_timeout_ms - waited) * clock_speed_factor();
    request_wake_within_ms(uint32_t(machine_ms) + 1);
}

// The decoded keys go to the BIOS buffer as the local keyboard's, but for F5.
void deliver_keys() {
    KeyDecoder& d = attached.decoder;
    int kept = 0;
    bool shell_asked = false;
    for (int i = 0; i < d.out_count; ++i) {
        if (d.out[i].character == 0 && d.out[i].scan_code == scan_f5) {
            shell_asked = true;
            continue;
        }
        d.out[kept++] = d.out[i];
    }
    d.out_count = uint8_t(kept);
    if (kept > 0 && attached.shell_notice) {
        attached.shell_notice = false;
        page_view_forget(attached.view);
    }
    if (shell_asked && !attached.shell_notice) {
        attached.shell_notice = true;
        page_view_forget(attached.view);
    }
    key_decoder_deliver(d);
}

// The peer's bytes: keys, and the messages after FFh (FFh FFh, 'S' ROWS COLUMNS).
void take_sysop_bytes(const uint8_t* bytes, long n) {
    for (long i = 0; i < n; ++i) {
        uint8_t b = bytes[i];
        switch (attached.message_length) {
            case 0:
                if (b == message_byte)
                    attached.message_length = 1;
                else
                    key_decoder_feed(attached.decoder, b);
                break;
            case 1:
                if (b == message_byte) key_decoder_feed(attached.decoder, b);
                attached.message_length = b == 'S' ? 2 : 0;  // another message: dropped
                break;
            case 2:
                attached.message[0] = b;
                attached.message_length = 3;
                break;
            default:
                if (attached.message[0] >= 1 && b >= 1) {
                    attached.rows = attached.message[0];
                    attached.columns = b;
                }
                attached.message_length = 0;
                break;
        }
    }
    deliver_keys();
    settle_sequence_timeout();
}

void read_sysop(int connection) {
    uint8_t bytes[256];
    for (;;) {
        long n = host::console_connection_read(connection, bytes, sizeof bytes);
        if (n < 0) {
            detach();
            return;
        }
        if (n == 0) break;
        take_sysop_bytes(bytes, n);
        if (size_t(n) < sizeof bytes) break;
    }
    draw_frame();
}

// ---- connections --------------------------------------------------------------------------------

void say_and_close(int connection, const std::string& text) {
    (void)host::console_connection_write(connection, text.data(), text.size());
    host::console_connection_close(connection);
    pending[connection].used = false;
}

bool parse_size(const std::string& text, int& rows, int& columns) {
    return std::sscanf(text.c_str(), "attach %d %d", &rows, &columns) == 2 && rows > 0 &&
           rows < 256 && columns > 0 && columns < 256;
}

void first_line(int connection, const std::string& line) {
    int rows = 0, columns = 0;
    if (line == "status") {
        say_and_close(connection, status_line());
    } else if (line.rfind("attach", 0) == 0 && parse_size(line, rows, columns)) {
        if (attached.connection >= 0) {
            say_and_close(connection, "busy\n");
            return;
        }
        pending[connection].used = false;
        attached.connection = connection;
        attached.rows = rows;
        attached.columns = columns;
        attached.frame = "attached\n";
        attached.frame_sent = 0;
        attached.message_length = 0;
        attached.decoder = KeyDecoder{};
        attached.shell_notice = false;
        attached.view = PageView{};
        send_frame();
        draw_frame();
    } else {
        say_and_close(connection, "unknown request\n");
    }
}

void on_accepted(int connection) {
    if (connection < 0 || connection >= max_connections) {
        host::console_connection_close(connection);
        return;
    }
    pending[connection].used = true;
    pending[connection].line.clear();
}

void on_readable(int connection) {
    if (connection == attached.connection) {
        read_sysop(connection);
        return;
    }
    if (connection < 0 || connection >= max_connections || !pending[connection].used) return;
    uint8_t bytes[longest_first_line];
    long n = host::console_connection_read(connection, bytes, sizeof bytes);
    if (n < 0) {
        host::console_connection_close(connection);
        pending[connection].used = false;
        return;
    }
    std::string& line = pending[connection].line;
    for (long i = 0; i < n; ++i) {
        if (bytes[i] == '\n') {
            // What follows the line is the sysop's first keys; a peer sends none before the answer.
            std::string request = line;
            line.clear();
            first_line(connection, request);
            return;
        }
        line += char(bytes[i]);
        if (line.size() >= longest_first_line) {
            say_and_close(connection, "unknown request\n");
            return;
        }
    }
}

void on_writable(int connection) {
    if (connection == attached.connection) {
        send_frame();
        if (attached.frame.empty()) draw_frame();
    }
}

// ---- offer and withdraw -------------------------------------------------------------------------

std::string node_digits(std::string_view node) {
    std::string digits;
    for (char c : node)
        if (c >= '0' && c <= '9' && digits.size() < 6) digits += c;
    size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? std::string() : digits.substr(first);
    return digits.empty() ? "1" : digits;
}

void offer_notice(const std::string& text) {
    console_host_notice(text + "\n");
}

}  // namespace

std::string node_console_default_path(std::string_view node, bool create, std::string& why) {
    std::string dir = host::console_socket_directory(create, why);
    if (dir.empty()) return {};
    return dir + "/node" + node_digits(node) + ".sock";
}

void node_console_offer(std::string_view node) {
    status.node = node_digits(node);
    std::string value = setting("MOS_CONSOLE_SOCKET");
    if (value == "none") return;
    std::string why;
    std::string path = value.empty() ? node_console_default_path(node, true, why) : value;
    if (path.empty()) {
        offer_notice("The node's console is not offered: " + why + ".");
        return;
    }
    host::ConsoleSocketHooks hooks;
    hooks.accepted = on_accepted;
    hooks.readable = on_readable;
    hooks.writable = on_writable;
    switch (host::console_socket_offer(path, hooks, why)) {
        case host::SocketOffer::offered:
            break;
        case host::SocketOffer::taken:
            offer_notice("The node's console is not offered: " + why +
                         " (a node of the same number runs).");
            break;
        case host::SocketOffer::not_a_socket:
        case host::SocketOffer::failed:
            offer_notice("The node's console is not offered: " + why + ".");
            break;
    }
}

void node_status_caller(std::string_view name) {
    status.caller = field_text(name);
}

void node_status_minutes_left(int minutes) {
    status.minutes_left = minutes;
    status.minutes_known = true;
}

void node_status_where(std::string_view where) {
    std::string text = field_text(where);
    if (text == status.where) return;
    status.where = text;
    host::LocalTime t = host::local_time_now();
    char since[16];
    std::snprintf(since, sizeof since, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    status.since = since;
}

void node_console_before_wait() {
    if (attached.connection < 0) return;
    if (attached.timing_sequence) settle_sequence_timeout();
    draw_frame();
}

void node_console_draw_if_due() {
    if (attached.connection < 0 || (++attached.writes_since_clock_check & 63) != 0) return;
    if (now_ms() - attached.last_draw_ms >= frame_interval_ms) draw_frame();
}

void node_console_bell() {
    if (attached.connection >= 0 && attached.view.bells_pending < 3) ++attached.view.bells_pending;
}

bool node_console_attached() {
    return attached.connection >= 0;
}

void node_console_withdraw() {
    attached.connection = -1;
    attached.frame.clear();
    attached.frame_sent = 0;
    for (Pending& p : pending) p.used = false;
    host::console_socket_withdraw();
}

}  // namespace pc
