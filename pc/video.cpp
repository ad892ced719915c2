// BIOS video (int 10h) on the 80x25 text page, and the local console's start and stop: which
// console MOS_CONSOLE asks for, the screen dump, and the hooks that draw the page on the terminal.
//
// Sections: int 10h | the console's hooks | start and stop
//
// Functions answered: 2 set cursor, 3 read cursor, 6 scroll up / clear a rectangle, 8 read the
// character and attribute at the cursor, 9 write character and attribute with a count. Only page 0 exists: calls for other pages do nothing (3
// reads page 0). Positions outside the page are clipped to it, where a PC would write into memory
// beyond the visible screen.
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/host/host_tty.h"
#include "pc/machine.h"
#include "pc/screen.h"
#include "pc/settings.h"
#include "pc/wait.h"

namespace pc {

namespace {

struct ConsoleState {
    bool tty = false;                // the page is drawn on the host terminal
    std::string dump_path;           // MOS_SCREEN_DUMP, empty when unset
    uint32_t dumped_version = 0;     // screen.version at the last dump
    bool dumped_once = false;        // the first wait always writes the dump
    bool hooks_added = false;        // the wait and exec hooks are registered once per process
};

ConsoleState console;

// ---- the console's hooks ------------------------------------------------------------------------

void write_dump_if_changed() {
    if (console.dump_path.empty()) return;
    if (console.dumped_once && console.dumped_version == screen.version) return;
    console.dumped_version = screen.version;
    console.dumped_once = true;
    host::write_file_replacing(console.dump_path.c_str(), screen_picture());
}

void console_before_wait() {
    if (console.tty) host::tty_before_wait();
    write_dump_if_changed();
}

void console_before_exec() {
    if (console.tty) host::tty_suspend();
}

void console_after_exec() {
    if (console.tty) host::tty_resume();
}

// A port's back-end on standard input/output owns the terminal: the console stays off it.
bool a_port_uses_stdio() {
    for (const char* name : {"MOS_COM1", "MOS_COM2"})
        if (setting(name).rfind("stdio", 0) == 0) return true;
    return false;
}

}  // namespace

// ---- int 10h ------------------------------------------------------------------------------------

void int10(Regs& r) {
    machine_boundary();
    switch (r.ah()) {
        case 0x02:  // set cursor: BH page, DH row, DL column
            if (r.bh() == 0) screen_set_cursor(r.dh(), r.dl());
            break;
        case 0x03:  // read cursor: DH row, DL column, CX the shape (CGA underline, lines 6-7)
            r.dx = uint16_t(screen.cursor_row << 8 | screen.cursor_column);
            r.cx = 0x0607;
            break;
        case 0x06:  // scroll up: AL lines (0 clears), BH fill, CH/CL upper left, DH/DL lower right
            screen_scroll_up(r.ch(), r.cl(), r.dh(), r.dl(), r.al(), r.bh());
            console_screen_written();
            break;
        case 0x08: {  // BH page: AL the character under the cursor, AH its attribute
            const ScreenCell& cell = screen.cells[screen.cursor_row][screen.cursor_column];
            r.ax = uint16_t(cell.attribute << 8 | cell.character);
            break;
        }
        case 0x09: {  // AL character, BL attribute, BH page, CX count; the cursor stays
            if (r.bh() != 0) break;
            int position = screen.cursor_row * screen_columns + screen.cursor_column;
            int end = position + r.cx;
            if (end > screen_rows * screen_columns) end = screen_rows * screen_columns;
            for (; position < end; ++position)
                screen_put(position / screen_columns, position % screen_columns, r.al(), r.bl());
            console_screen_written();
            break;
        }
        default: break;
    }
}

void console_screen_written() {
    if (console.tty) host::tty_draw_if_due();
}

void console_bell() {
    if (console.tty) host::tty_bell();
}

// ---- start and stop -----------------------------------------------------------------------------

void console_start() {
    std::string mode = setting("MOS_CONSOLE");
    if (mode.empty()) mode = host::stdout_is_terminal() && !a_port_uses_stdio() ? "tty" : "none";
    console.tty = mode == "tty" && host::tty_start();
    console.dump_path = setting("MOS_SCREEN_DUMP");
    console.dumped_once = false;
    if (!console.hooks_added) {
        console.hooks_added = true;
        add_before_wait_hook(console_before_wait);
        add_exec_hooks(console_before_exec, console_after_exec);
    }
}

void console_hand_over() {
    if (!console.tty) return;
    console.tty = false;
    host::tty_hand_over();
}

// Also reached from a fatal signal's path: only the terminal's restore runs here (the last dump and
// the last draw are the before-wait hooks' work at exit).
void console_stop() {
    if (!console.tty) return;
    console.tty = false;
    host::tty_stop();
}

}  // namespace pc
