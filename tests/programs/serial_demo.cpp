// A small program on the kit's serial driver, for the end-to-end tests and the benchmarks.
//   serial_demo PATH MODE [N]     PATH: bios | driver (COM1, line from MOS_COM1)
//   MODE demo:   banner, then echoes each key; L starts a paced listing (Ctrl-S holds it, any key
//                resumes, Ctrl-K cancels it); Q ends; carrier loss ends.
//   MODE echo:   echoes every byte until carrier is lost.
//   MODE send N: sends N bytes in texts of 255 characters, flushes, hangs up.
//   MODE screen: sends 24 lines of 80 characters line by line, then waits for one key.
// Events go to standard error, one per line, for the scripts to read.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/io/caller_output.h"
#include "kit/io/serial_driver.h"
#include "kit/services/time_tools.h"
#include "pc/runtime.h"

namespace {

void note(const std::string& event) { std::fprintf(stderr, "%s\n", event.c_str()); }

uint8_t wait_key() {
    xoff_char = 0xFF;  // waiting for a key: Ctrl-S is a key
    return read_caller_byte();
}

void listing() {
    line_count = 0;
    for (int i = 1; i <= 400; ++i) {
        send_text("line " + std::to_string(i) + "\r\n");
        if (line_count >= 2000) {
            note("cancelled at line " + std::to_string(i));
            send_text("listing cancelled\r\n");
            return;
        }
        if (!carrier_present()) return;
        delay_ms(50);
        ++line_count;
    }
    note("listing done");
}

void demo() {
    send_text("serial demo ready\r\n");
    for (;;) {
        uint8_t key = wait_key();
        if (key == 0xE3) break;
        note("key " + std::to_string(key));
        if (key == 'L') {
            send_text("\r\n");
            listing();
        } else if (key == 'Q') {
            send_text("\r\nbye\r\n");
            note("quit");
            return;
        } else {
            send_text(std::string(1, char(key)));
        }
    }
    note("carrier lost");
}

void send_bytes(long total) {
    std::string piece;
    for (int i = 0; i < 253; ++i) piece.push_back(char('!' + i % 90));
    piece += "\r\n";
    for (long sent = 0; sent < total; sent += long(piece.size()))
        send_text(total - sent < long(piece.size()) ? piece.substr(0, size_t(total - sent)) : piece);
    flush_output();
    note("sent " + std::to_string(total));
}

void screen() {
    for (int row = 1; row <= 24; ++row) {
        std::string line(78, char('A' + row % 26));
        send_text(line);
        send_text("\r\n");
    }
    note("screen sent");
    wait_key();
}

void body() {
    std::string path(pc::param_str(1));
    std::string mode(pc::param_str(2));
    local_login = false;
    set_connect_speed("38400");
    set_dte_speed("38400");
    pcboard_setup.comm_port = 0;
    use_bios_serial = path != "driver";
    open_port();
    note("open " + path);
    if (mode == "echo") {
        for (uint8_t b; (b = read_caller_byte()) != 0xE3;) send_text(std::string(1, char(b)));
        note("carrier lost");
    } else if (mode == "send") {
        send_bytes(std::atol(std::string(pc::param_str(3)).c_str()));
    } else if (mode == "screen") {
        screen();
    } else {
        demo();
    }
    hang_up();
    close_port();
    note("closed");
}

}  // namespace

int main(int argc, char** argv) { return pc::run_program(argc, argv, body); }
