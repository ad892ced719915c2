// The text console: an output buffer in front of standard output, the colour and cursor sequences
// of an ANSI terminal, and the echoed line read.
//
// Output is buffered and written when the buffer fills, before every line read, at every line end
// on a terminal (so that progress shows while a long job runs), and when the program ends.
#include "pc/text_console.h"

#include <cstring>

#include "pc/host/host_runtime.h"
#include "pc/host/host_settings.h"
#include "pc/host/host_stdout.h"
#include "pc/host/host_text_console.h"
#include "pc/runtime.h"

namespace pc {

namespace {

struct TextConsole {
    bool started = false;
    bool ansi = false;             // standard output is a terminal: colours and positions are sent
    bool echo_answers = false;     // standard input is not a terminal: the console echoes answers
    int colour = 7;                // text colour 0..15
    int background = 0;            // background 0..7
    ExitProc next_exit = nullptr;  // the exit chain's head before ours
    size_t used = 0;               // bytes waiting in buffer
    char buffer[4096];
};

TextConsole console;

// PC colour numbers 0..7 to the ANSI colour numbers: the PC counts blue, green, cyan, red,
// magenta, brown, grey; ANSI counts red, green, yellow, blue, magenta, cyan, white.
constexpr int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void put(const char* bytes, size_t length) {
    if (length == 0) return;
    if (console.used + length > sizeof console.buffer) {
        text_console_flush();
        if (length > sizeof console.buffer) {
            host::write_stdout(bytes, length);
            return;
        }
    }
    std::memcpy(console.buffer + console.used, bytes, length);
    console.used += length;
}
void put(std::string_view text) {
    put(text.data(), text.size());
}

void put_number(int n) {
    char digits[12];
    int i = sizeof digits;
    unsigned v = n < 0 ? 0u : unsigned(n);
    do {
        digits[--i] = char('0' + v % 10);
        v /= 10;
    } while (v != 0 && i > 0);
    put(digits + i, sizeof digits - size_t(i));
}

// Bright colours (8..15) are the bold form of 0..7, as the PC's ANSI.SYS gives them.
void send_attribute() {
    if (!console.ansi) return;
    put("\x1b[0;");
    if (console.colour >= 8) put("1;");
    put("3");
    put_number(ansi_colour[console.colour & 7]);
    put(";4");
    put_number(ansi_colour[console.background & 7]);
    put("m");
}

void line_end() {
    put(console.ansi ? std::string_view("\r\n") : std::string_view("\n"));
}

void at_exit() {
    exit_proc = console.next_exit;
    if (console.ansi) put("\x1b[0m");
    text_console_flush();
}

void ensure_started() {
    if (!console.started) text_console_start();
}

}  // namespace

void text_console_claim_terminal() {
    host::set_environment_value("MOS_CONSOLE", "none");  // for this process: no console on the terminal
}

void write_error_text(std::string_view text) {
    host::write_stderr(text.data(), text.size());
}

void text_console_start() {
    if (console.started) return;
    console.started = true;
    console.ansi = host::text_stdout_is_terminal();
    console.echo_answers = !host::text_stdin_is_terminal();
    console.next_exit = exit_proc;
    exit_proc = at_exit;
}

bool text_console_uses_ansi() {
    ensure_started();
    return console.ansi;
}

void text_color(int colour) {
    ensure_started();
    console.colour = colour & 15;
    send_attribute();
}

void text_background(int colour) {
    ensure_started();
    console.background = colour & 7;
    send_attribute();
}

void goto_xy(int column, int row) {
    ensure_started();
    if (!console.ansi) return;
    put("\x1b[");
    put_number(row);
    put(";");
    put_number(column);
    put("H");
}

void clear_screen() {
    ensure_started();
    if (console.ansi) put("\x1b[2J\x1b[1;1H");
}

void write_text(std::string_view text) {
    ensure_started();
    put(text);
}

void write_line(std::string_view text) {
    ensure_started();
    put(text);
    line_end();
    if (console.ansi) text_console_flush();
}

void text_console_flush() {
    if (console.used == 0) return;
    host::write_stdout(console.buffer, console.used);
    console.used = 0;
}

int read_line(char* buffer, int capacity) {
    ensure_started();
    text_console_flush();
    int kept = 0;
    bool ended = false;  // the end of the input came before a line end
    bool cr = false;     // the byte before was a CR (kept back: CR LF is a line end)
    char byte = 0;
    for (;;) {
        if (host::text_read_stdin_byte(byte) == 0) {
            ended = true;
            break;
        }
        if (byte == '\n') break;
        if (cr && kept < capacity) buffer[kept++] = '\r';
        cr = byte == '\r';
        if (!cr && kept < capacity) buffer[kept++] = byte;
    }
    if (console.echo_answers) {
        put(buffer, size_t(kept));
        line_end();
    } else if (ended) {
        line_end();  // Ctrl-D on the terminal: the terminal did not move to the next line
    }
    text_console_flush();
    return kept;
}

}  // namespace pc
