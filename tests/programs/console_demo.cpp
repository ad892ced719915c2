// A small program on the kit's local console, for the end-to-end test in a terminal: it writes
// through both channels (the BIOS writer with attributes, DOS standard output with ANSI colours),
// keeps a two-row footer below a 23-row window, then reports every key it reads until 'q'.
// With a program named on the command line, the key 'x' runs it through DOS (int 21h 4Bh), which
// hands the terminal over to it and takes it back.
#include <cstdint>
#include <string>

#include "kit/io/local_console.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/runtime.h"
#include "pc/wait.h"

namespace {

const char hex_digits[] = "0123456789ABCDEF";

std::string hex(uint8_t value) { return {hex_digits[value >> 4], hex_digits[value & 15]}; }

void say(std::string_view text) { pc::write_output(text); }

// The key at the head of the BIOS buffer, without taking it (int 16h function 1), so that the
// report can show its scan code while the kit's read_local_key takes it.
uint16_t peek_key() {
    pc::Regs r;
    r.set_ah(0x01);
    pc::int16(r);
    return r.zero ? 0 : r.ax;
}

void run_child() {
    std::string path(pc::param_str(1));
    pc::ExecParameterBlock block;
    pc::Regs r;
    r.ax = 0x4B00;
    r.ds_dx = path.data();
    r.es_bx = &block;
    pc::int21(r);
    say(r.carry ? "child did not start\r\n" : "child ended\r\n");
}

void demo_main() {
    bind_local_screen();
    local_clear_screen();
    attribute_bright();
    say("Console demo: local screen\r\n");
    attribute_reverse();
    say(" reverse ");
    text_attribute = 0x1E;
    say(" yellow on blue ");
    attribute_blink_reverse();
    say(" blinking ");
    text_attribute = 0x07;
    say("\r\n");
    console_out_write("\x1b[4;1H\x1b[1;32mANSI green\x1b[0m \x1b[31;47mred on grey\x1b[0m\a");

    // The footer rows, as the status line holds them, and the window above them.
    attribute_reverse();
    local_gotoxy(1, 24);
    say(" footer row 24 ");
    local_gotoxy(1, 25);
    say(" footer row 25 ");
    set_window_bottom(23);
    text_attribute = 0x07;
    local_gotoxy(1, 6);
    say("Press keys; q ends.\r\n");

    for (int count = 1;; ++count) {
        while (!local_key_pressed()) pc::time_slice();
        uint16_t ax = peek_key();
        uint8_t character = read_local_key();
        std::string line = "key " + std::to_string(count) + ": char " + hex(character);
        line += " scan " + hex(uint8_t(ax >> 8));
        if (character == 0) line += " then " + hex(read_local_key());
        say(line + "\r\n");
        if (character == 'q') break;
        if (character == 'x' && pc::param_count() >= 1) run_child();
    }
    say("bye\r\n");
}

}  // namespace

int main(int argc, char** argv) { return pc::run_program(argc, argv, demo_main); }
