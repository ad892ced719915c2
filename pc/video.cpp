// BIOS video (int 10h) on the 80x25 text page, and the local console's start and stop: which
// console MOS_CONSOLE asks for, the screen dump, the hooks that draw the page on the terminal, and
// the headless console's text log (MOS_CONSOLE_LOG).
//
// Sections: int 10h | the text log | the console's hooks | start and stop
//
// Functions answered: 2 set cursor, 3 read cursor, 6 scroll up / clear a rectangle, 8 read the
// character and attribute at the cursor, 9 write character and attribute with a count. Only page 0 exists: calls for other pages do nothing (3
// reads page 0). Positions outside the page are clipped to it, where a PC would write into memory
// beyond the visible screen.
#include "pc/bios.h"
#include "pc/cp437.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/host/host_runtime.h"
#include "pc/host/host_tty.h"
#include "pc/machine.h"
#include "pc/node_console.h"
#include "pc/screen.h"
#include "pc/settings.h"
#include "pc/tty_console.h"
#include "pc/wait.h"

namespace pc {

namespace {

struct ConsoleState {
    bool tty = false;                // the page is drawn on the host terminal
    std::string dump_path;           // MOS_SCREEN_DUMP, empty when unset
    uint32_t dumped_version = 0;     // screen.version at the last dump
    bool dumped_once = false;        // the first wait always writes the dump
    bool hooks_added = false;        // the wait and exec hooks are registered once per process
    bool text_log = false;           // headless: the sysop's texts are copied as plain lines
    bool text_log_on_stderr = false;  // ... and the copy goes to standard error
    int keyboard_set = -1;           // test face: console_has_keyboard's answer, -1 none given
    std::string log_line;            // the line being written, CP437, as the screen would show it
    size_t log_column = 0;           // where the next character goes in it
};

ConsoleState console;

// ---- the text log -------------------------------------------------------------------------------

// The line as UTF-8 without its trailing blanks; an empty line is not written.
void end_log_line() {
    size_t length = console.log_line.find_last_not_of(' ');
    if (length != std::string::npos) {
        std::string text;
        char glyph[3];
        for (size_t i = 0; i <= length; ++i) text.append(glyph, cp437_utf8(uint8_t(console.log_line[i]), glyph));
        text += '\n';
        host::text_log_write(text);
    }
    console.log_line.clear();
    console.log_column = 0;
}

// ---- the console's hooks ------------------------------------------------------------------------

void write_dump_if_changed() {
    if (console.dump_path.empty()) return;
    if (console.dumped_once && console.dumped_version == screen.version) return;
    console.dumped_version = screen.version;
    console.dumped_once = true;
    host::write_file_replacing(console.dump_path.c_str(), screen_picture());
}

void console_before_wait() {
    if (console.tty) tty_before_wait();
    node_console_before_wait();
    if (console.text_log) end_log_line();  // a question without its line end is shown while it waits
    write_dump_if_changed();
}

void console_before_exec() {
    if (console.tty) tty_suspend();
}

void console_after_exec() {
    if (console.tty) tty_resume();
}

constexpr const char* port_settings[] = {"MOS_COM1", "MOS_COM2"};

// A port's back-end on standard input/output owns the terminal: the console stays off it.
bool a_port_uses_stdio() {
    for (const char* name : port_settings)
        if (setting(name).rfind("stdio", 0) == 0) return true;
    return false;
}

// The port whose line is the descriptor (COM1 0, COM2 1), or -1.
int port_on(int fd) {
    for (int i = 0; i < 2; ++i) {
        std::string value = setting(port_settings[i]);
        if (!value.empty() && host::descriptor_is_line(fd, value)) return i;
    }
    return -1;
}

// Where the headless console's lines go: MOS_CONSOLE_LOG's file, "none", or by default standard
// error, unless that may be the caller's line (a port on stdio, or standard error the line itself).
void start_text_log() {
    std::string target = setting("MOS_CONSOLE_LOG");
    if (target == "none") return;
    bool stderr_may_be_the_line = a_port_uses_stdio() || port_on(2) >= 0;
    if (target.empty() && stderr_may_be_the_line) return;
    console.text_log = host::text_log_open(target);
    console.text_log_on_stderr = console.text_log && target.empty();
    if (!console.text_log) refuse_setting("MOS_CONSOLE_LOG", target, "is neither a file that can be appended to nor none");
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
    if (console.tty) tty_draw_if_due();
    node_console_draw_if_due();
}

void console_bell() {
    if (console.tty) tty_bell();
    node_console_bell();
}

// On standard error unless that is the caller's line; in MOS_CONSOLE_LOG's file too.
void console_host_notice(const std::string& line) {
    if (!a_port_uses_stdio() && port_on(2) < 0) host::write_stderr(line.data(), line.size());
    if (console.text_log && !console.text_log_on_stderr) host::text_log_write(line);
}

// Plain text as the screen would show it: CR goes back to the line's start, BS one column back,
// a tab to the next multiple of 8; bells, other controls and ANSI sequences leave no trace.
void console_text_written(std::string_view text) {
    if (!console.text_log) return;
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t c = uint8_t(text[i]);
        if (c == '\n') {
            end_log_line();
        } else if (c == '\r') {
            console.log_column = 0;
        } else if (c == '\b') {
            if (console.log_column > 0) --console.log_column;
        } else if (c == '\t') {
            console.log_column = (console.log_column + 8) & ~size_t(7);
        } else if (c == 27) {
            if (i + 1 < text.size() && text[i + 1] == '[') {
                for (i += 2; i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E); ++i) {}
            }
        } else if (c >= 32) {
            if (console.log_column >= screen_columns * 4) end_log_line();  // no line end ever: keep it bounded
            if (console.log_line.size() < console.log_column) console.log_line.resize(console.log_column, ' ');
            if (console.log_column < console.log_line.size())
                console.log_line[console.log_column] = char(c);
            else
                console.log_line.push_back(char(c));
            ++console.log_column;
        }
    }
}

// ---- start and stop -----------------------------------------------------------------------------

void console_start() {
    std::string mode = setting("MOS_CONSOLE");
    if (!mode.empty() && mode != "tty" && mode != "none") refuse_setting("MOS_CONSOLE", mode, "is neither tty nor none");
    std::string dump_path = setting("MOS_SCREEN_DUMP");
    if (!dump_path.empty() && !names_a_file_to_write(dump_path))
        refuse_setting("MOS_SCREEN_DUMP", dump_path, "is not a file in a directory that is there");
    std::string socket_path = setting("MOS_CONSOLE_SOCKET");
    if (!socket_path.empty() && socket_path != "none" && !names_a_file_to_write(socket_path))
        refuse_setting("MOS_CONSOLE_SOCKET", socket_path,
                       "is neither none nor a socket's name in a directory that is there");
    if (mode.empty()) mode = host::stdout_is_terminal() && !a_port_uses_stdio() ? "tty" : "none";
    int line_port = mode == "tty" && host::stdout_is_terminal() ? (port_on(1) >= 0 ? port_on(1) : port_on(0)) : -1;
    if (line_port >= 0) mode = "none";  // the sysop's keys and screen would be the caller's
    console.tty = mode == "tty" && tty_start();
    console.text_log = false;
    console.text_log_on_stderr = false;
    console.log_line.clear();
    console.log_column = 0;
    if (!console.tty) start_text_log();
    if (line_port >= 0) {
        std::string notice = "The local console runs headless: this terminal is COM" + std::to_string(line_port + 1) +
                             "'s line.\n";
        if (port_on(2) < 0) host::write_stderr(notice.data(), notice.size());
        if (console.text_log && setting("MOS_CONSOLE_LOG") != "") host::text_log_write(notice);
    }
    console.dump_path = dump_path;
    console.dumped_once = false;
    if (!console.hooks_added) {
        console.hooks_added = true;
        add_before_wait_hook(console_before_wait);
        add_exec_hooks(console_before_exec, console_after_exec);
    }
}

bool console_has_keyboard() {
    if (console.keyboard_set >= 0) return console.keyboard_set == 1;
    return (console.tty && host::terminal_keys_readable()) || node_console_attached();
}

bool console_log_on_stderr() { return console.text_log && console.text_log_on_stderr; }

void console_hand_over() {
    if (!console.tty) return;
    console.tty = false;
    tty_hand_over();
}

// Also reached from a fatal signal's path: only the terminal's restore and the socket's removal
// run here (the last dump and the last draw are the before-wait hooks' work at exit).
void console_stop() {
    node_console_withdraw();
    if (console.text_log) {
        end_log_line();
        console.text_log = false;
        console.text_log_on_stderr = false;
        host::text_log_close();
    }
    if (!console.tty) return;
    console.tty = false;
    tty_stop();
}

namespace test {

void console_set_keyboard(int present) { console.keyboard_set = present < 0 ? -1 : present != 0; }

}  // namespace test

}  // namespace pc
