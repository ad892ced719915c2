// The sysop's keys: the handler of extended keys, chat, the DOS shell, input from a file, the node
// status list, and the input file's byte reader that get_key uses.
#include "kit/console/sysop_keys.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/counted_string.h"
#include "kit/console/status_line.h"
#include "kit/core/kit_state.h"
#include "kit/core/logs.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/core/time_limits.h"
#include "kit/io/caller_input.h"
#include "kit/io/caller_output.h"
#include "kit/io/display_files.h"
#include "kit/io/local_console.h"
#include "kit/io/prompts.h"
#include "kit/io/serial_driver.h"
#include "kit/services/dos_files.h"
#include "kit/services/heap_string.h"
#include "kit/services/text_tools.h"
#include "kit/services/time_tools.h"
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/regs.h"
#include "pc/runtime.h"

bool chat_active = false;
bool input_file_active = false;
dos_text input_file;

namespace {

constexpr uint8_t backspace = 8, line_feed = 10, carriage_return = 13, ctrl_z = 26, escape = 27,
                  delete_key = 127;

void local_only(std::string_view text) {
    local_screen_write(text.data(), text.size());
}

// The local screen as it was when the sysop switched the display off: every redraw blanks the
// screen while it is off, so switching it on again brings this picture back instead of leaving
// the sysop a blank screen until the door next writes. Read and put back through the BIOS.
struct kept_screen {
    uint16_t cells[23][80];  // character and attribute (int 10h function 8) of rows 1 to 23
    int column, row;         // the cursor
    bool kept = false;       // taken when the display went off, not yet given back
};
kept_screen screen_when_off;

void keep_local_screen() {
    kept_screen& k = screen_when_off;
    k.column = local_wherex();
    k.row = local_wherey();
    for (int row = 1; row <= 23; ++row)
        for (int column = 1; column <= 80; ++column) {
            local_gotoxy(column, row);
            pc::Regs r;
            r.ax = 0x0800;
            pc::int10(r);
            k.cells[row - 1][column - 1] = r.ax;
        }
    local_gotoxy(k.column, k.row);
    k.kept = true;
}

void give_back_local_screen() {
    kept_screen& k = screen_when_off;
    if (!k.kept) return;
    k.kept = false;
    for (int row = 1; row <= 23; ++row)
        for (int column = 1; column <= 80; ++column) {
            local_gotoxy(column, row);
            uint16_t cell = k.cells[row - 1][column - 1];
            pc::Regs r;
            r.ax = uint16_t(0x0900 | (cell & 0xFF));
            r.bx = uint16_t(cell >> 8);
            r.cx = 1;
            pc::int10(r);
        }
    local_gotoxy(k.column, k.row);
}

// The display flag switched, by F9 or by chat, which forces it on.
void set_display(bool on) {
    bool was = sys_flag(display_flag_offset);
    if (was && !on) keep_local_screen();
    set_sys_flag(display_flag_offset, on);
    if (!was && on) give_back_local_screen();
}

void log_with_time(std::string_view text) {
    counted_string<80> line(text);
    line.append(time_text().view());
    log_line(line.view(), true);
}

// Alt-B: where the stack stands and the largest block the heap could give, for the sysop.
void show_memory() {
    volatile uint8_t marker = 0;
    uint16_t stack_offset = uint16_t(reinterpret_cast<uintptr_t>(&marker) & 0xFFFF);
    counted_string<40> text(long_text(int32_t(stack_offset)).view());
    text.append('/');
    text.append(
        long_text(int32_t(pc::heap_max_avail() > 0x7FFFFFFF ? 0x7FFFFFFF : pc::heap_max_avail()))
            .view());
    text.append("\r\n");
    local_only(text.view());
}

// Shift-F1 .. Shift-F10: the stored text and a carriage return replace whatever was queued.
void type_macro(int n) {
    counted_string<128> keys(heap_text(pcboard_setup.sysop_macros[n - 1]));
    keys.append(char(carriage_return));  // dropped when the text already fills 128
    bool was = pc::save_and_disable_interrupts();
    typeahead = keys;
    pc::restore_interrupts(was);
}

}  // namespace

// --- The key handler ----------------------------------------------------------------------------

void toggle_flag(uint8_t* flag) {
    bool on = flag[0] != '-';
    flag[0] = on ? '-' : ' ';
    flag[1] = on ? '1' : '0';
}

void toggle_sysop_flag(uint8_t& flag, char letter) {
    flag = flag == uint8_t(letter) ? ' ' : uint8_t(letter);
}

void sysop_function_key() {
    sysop_key(read_local_key());
}

void sysop_key(uint8_t scan_code) {
    switch (scan_code) {
        case scan_f3:
            toggle_flag(pcboard_sys + printer_flag_offset);
            break;
        case scan_f4:
            toggle_flag(pcboard_sys + page_bell_flag_offset);
            break;
        case scan_f5:
            sysop_shell();
            break;
        case scan_f7:
            toggle_flag(pcboard_sys + caller_alarm_flag_offset);
            break;
        case scan_f8:
            call_ended_abnormally = true;
            display_newline();
            log_line("Automatic Disconnect Completed!", true);
            break;
        case scan_f9:
            set_display(!sys_flag(display_flag_offset));  // as toggle_flag switches it
            break;
        case scan_f10:
            sysop_chat();
            force_enter();
            break;
        case scan_up:
            add_time_credit(300);
            break;
        case scan_down:
            add_time_credit(-300);
            break;
        case scan_alt_b:
            show_memory();
            break;
        case scan_alt_f:
            if (debug_log)
                close_debug_log();
            else
                open_debug_log();
            break;
        case scan_alt_i:
            input_from_file();
            break;
        case scan_alt_m:
            node_status();
            force_enter();
            break;
        case scan_alt_n:
            toggle_sysop_flag(pcboard_sys[sysop_flag_offset], 'N');
            break;
        case scan_alt_p:
            printer_echo = !printer_echo;
            break;
        case scan_alt_x:
            toggle_sysop_flag(pcboard_sys[sysop_flag_offset], 'X');
            break;
        default:
            if (scan_code >= scan_shift_f1 && scan_code <= scan_shift_f10)
                type_macro(scan_code - 0x53);
            break;
    }
    uint8_t page = normal_page;
    if (scan_code == scan_home) page = help_page;
    if (scan_code == scan_page_up) page = areas_page;
    if (scan_code == scan_page_down) page = details_page;
    status_line(page);
}

// --- Chat ---------------------------------------------------------------------------------------

void sysop_chat() {
    if (chat_active) return;
    chat_active = true;
    set_display(true);  // the sysop must see the caller
    display_newline();
    display_newline();
    local_only("Press (ESC) to exit chat mode.  ");
    log_with_time("Sysop CHAT active at ");
    display_file("MOSCHAT");

    uint8_t previous = '?';
    uint8_t key = 0;
    for (;;) {
        set_charge_mode('7');
        uint8_t last = previous;
        key = get_key();
        bool caller_typed = key_from_caller;
        display_text(caller_typed ? colour_white().view() : colour_green().view());
        int column = local_wherex();
        switch (key) {
            case line_feed:
            case ctrl_z:
            case no_key_marker:
            case carrier_lost_marker:
            case escape:
                break;
            case ' ':
                if (column > 78)
                    display_newline();
                else
                    display_space();
                break;
            case backspace:
            case delete_key:
                if (column > 1) display_text("\b \b");
                break;
            case carriage_return:
                display_newline();
                break;
            default:
                if ((last == ' ' && column > 68) || column > 78) display_newline();
                display_char(char(key));
                break;
        }
        previous = key;
        if ((key == escape && !caller_typed) || key == carrier_lost_marker) break;
    }
    display_newline();
    log_with_time("Sysop CHAT ended at ");
    display_text(colour_normal().view());
    chat_active = false;
}

// --- The DOS shell ------------------------------------------------------------------------------

namespace {

// COMSPEC through DOS 4Bh with an empty command tail; true when it started. The whole name goes
// to DOS, however long: a deep host path is as good a COMSPEC as a short one.
bool run_command_interpreter() {
    char program[comspec_limit + 1] = {};
    std::string_view name = comspec_path.view();
    for (size_t i = 0; i < name.size() && i < sizeof program - 1; ++i) program[i] = name[i];
    static const uint8_t empty_tail[2] = {0, carriage_return};
    pc::ExecParameterBlock block;
    block.environment_segment = 0;
    block.command_tail = empty_tail;
    pc::Regs r;
    r.ax = 0x4B00;
    r.ds_dx = program;
    r.es_bx = &block;
    pc::int21(r);
    return !r.carry;
}

// ChDir: a refused change is the run-time error of its DOS code, as the Pascal run time gives it.
void change_directory(std::string_view dir) {
    char path[start_dir_limit + 1] = {};
    for (size_t i = 0; i < dir.size() && i < sizeof path - 1; ++i) path[i] = dir[i];
    if (dir.size() >= 2 && dir[1] == ':') {
        char letter = dir[0] >= 'a' && dir[0] <= 'z' ? char(dir[0] - 32) : dir[0];
        pc::Regs d;
        d.ax = 0x0E00;
        d.set_dl(uint8_t(letter - 'A'));
        pc::int21(d);
    }
    pc::Regs r;
    r.ax = 0x3B00;
    r.ds_dx = path;
    pc::int21(r);
    if (r.carry) pc::runtime_error(r.ax);
}

}  // namespace

void sysop_shell() {
    local_clear_screen();
    display_newline();
    display_newline();
    log_with_time("Sysop exited to DOS at ");
    flush_output();
    counted_string<60> notice("\r\nType EXIT to return to ");
    notice.append(program_name.view());
    notice.append("\r\n");
    local_only(notice.view());
    bool started = run_command_interpreter();
    // A directory too deep for DOS to name was never left: the shell is a process of its own.
    if (!start_dir.empty()) change_directory(start_dir.view());
    local_clear_screen();
    if (!started) {
        // The sysop pressed F5 and is back at once: the screen says why, for three seconds (a
        // key cuts them short and is left for whoever reads next), before the door's next
        // screen takes its place.
        counted_string<comspec_limit> why("The shell could not be started: ");
        why.append(comspec_path.empty() ? std::string_view("COMSPEC is not set") : comspec_path.view());
        why.append("\r\n");
        local_only(why.view());
        for (int i = 0; i < 30 && !local_key_pressed(); ++i) delay_ms(100);
    }
    line_count = 1;
    display_newline();
    display_newline();
    log_with_time("Sysop back from DOS at ");
    force_enter();
}

// --- Input from a file --------------------------------------------------------------------------

void input_from_file() {
    if (input_file_active) {
        input_file_active = false;
        if (input_file.handle != no_handle) {
            pc::Regs r;
            r.ax = 0x3E00;
            r.bx = uint16_t(input_file.handle);
            pc::int21(r);
            input_file.handle = no_handle;
            if (r.carry) pc::runtime_error(r.ax);
        }
        close_dos_text(input_file);
        return;
    }
    display_newline();
    continue_chars = default_continue_chars;
    pause_prompt("Input from what file:", "(Enter)=none? ");
    // The question goes to the caller too, and get_key takes the caller's keys as well: a name
    // ended by the caller's Enter is not taken, so no caller can make the door read a file of
    // its choice as keys.
    if (input_buffer.empty() || key_from_caller) {
        input_buffer.clear();
        return;
    }
    assign_dos_text(input_file, input_buffer.view());
    input_file_active = dos_exists(input_buffer.view()) && reset_dos_text(input_file);
    input_buffer.clear();
}

// --- The node status list -----------------------------------------------------------------------

namespace {

std::string_view node_status_text(uint8_t letter) {
    switch (letter) {
        case 'A':
            return "Available for Chat";
        case 'D':
            return "Out of Code in Door";
        case 'E':
            return "Entering a Message";
        case 'G':
            return "Chatting with Group";
        case 'L':
            return "Drop to DOS Pending";
        case 'T':
            return "Transferring a File";
        case 'U':
            return "Unavailable for Chat";
        case ' ':
            return "No Caller this Node";
        default:
            return "Chatting";
    }
}

std::string_view trimmed_field(const uint8_t* record, int offset, int width) {
    const char* text = reinterpret_cast<const char*>(record + offset);
    return std::string_view(text, size_t(trimmed_right_length(text, width)));
}

void show_node(const uint8_t* record) {
    display_space();
    display_red(std::string_view(reinterpret_cast<const char*>(record + 2), 2));
    display_spaces(4);
    display_green(pad_text(node_status_text(record[0]), 21).view());
    display_spaces(3);
    display_cyan(trimmed_field(record, 4, 25));
    std::string_view location = trimmed_field(record, 29, 24);
    if (!location.empty() && location[0] != ' ') {
        counted_string<40> text(" (");
        text.append(location);
        text.append(')');
        display_text(text.view());
    }
    display_newline();
}

}  // namespace

void node_status() {
    std::string_view name = heap_text(pcboard_setup.node_status_path);
    if (name.empty() || !dos_exists(name)) return;
    dos_handle handle = dos_open(name, 0);
    if (handle == no_handle) return;
    display_newline();
    display_line("Node          Status                     Caller");
    display_line("----   ---------------------   -------------------------");
    uint8_t record[node_record_size];
    bool stopped = false;
    while (dos_read(handle, record, node_record_size) == node_record_size) {
        if (record[2] == ' ') continue;
        if (!stopped) stopped = more_prompt();
        if (!stopped) show_node(record);
    }
    dos_close(handle);
}

// --- The input file's byte reader ---------------------------------------------------------------

namespace {

// Reads the next block when the buffer is used up; false at the end of the file. A refused read
// is the Pascal run time's disk read error: get_key cannot go on from it.
bool fill_input_buffer() {
    if (input_file.position < input_file.end) return true;
    input_file.position = 0;
    input_file.end = 0;
    if (input_file.handle == no_handle || input_file.mode != text_mode::input) return false;
    uint8_t* buffer = input_file.attached ? input_file.attached : input_file.own_buffer;
    int32_t got = dos_read(input_file.handle, buffer, input_file.buffer_size);
    if (got < 0) pc::runtime_error(100);
    input_file.end = uint16_t(got);
    return got > 0;
}

}  // namespace

bool input_file_at_end() {
    if (!fill_input_buffer()) return true;
    const uint8_t* buffer = input_file.attached ? input_file.attached : input_file.own_buffer;
    return buffer[input_file.position] == ctrl_z;
}

char input_file_read_char() {
    if (!fill_input_buffer()) return char(ctrl_z);
    const uint8_t* buffer = input_file.attached ? input_file.attached : input_file.own_buffer;
    return char(buffer[input_file.position++]);
}

void input_file_close() {
    close_dos_text(input_file);
    input_file_active = false;
}
