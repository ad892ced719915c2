// The caller log, the printer copy and the debug log.
//
// Sections: caller log / printer / debug log.
#include "kit/core/logs.h"

#include <cstring>

#include "formats/counted_string.h"
#include "kit/core/door_files.h"
#include "kit/core/kit_state.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/io/caller_output.h"
#include "kit/services/dos_files.h"
#include "kit/services/text_tools.h"
#include "kit/services/time_tools.h"
#include "pc/dos.h"
#include "pc/screen.h"

// --- Caller log ---------------------------------------------------------------------------------

void log_line(std::string_view text, bool show) {
    if (show) {
        display_text(colour_white());
        display_text(text);
        display_newline();
        // The local screen shows it among the call's lines; a headless console's log keeps it.
        pc::console_text_written(text);
        pc::console_text_written("\r\n");
    }
    counted_string<255> entry("      ");
    entry.append(text);
    caller_log_write(entry);
}

namespace {

// The log's directory, as its path names it (empty: the current directory).
std::string_view log_directory(std::string_view log_path) {
    size_t length = log_path.size();
    while (length > 0 && log_path[length - 1] != '\\' && log_path[length - 1] != ':' &&
           log_path[length - 1] != '/')
        --length;
    return log_path.substr(0, length);
}

// A missing caller log comes into being empty and whole: an empty file of a name of its own is
// made in the log's directory and renamed to the log's name, which DOS refuses once the log is
// there. Creating the log directly would empty it again if another node made it, and wrote to
// it, a moment before; and a temporary name that every node uses would be emptied the same way,
// by a node creating it just as another renames it into the log.
void create_missing_log(std::string_view log_path) {
    counted_string<64> temp;
    dos_handle made = dos_create_unique(log_directory(log_path), temp);
    if (made == no_handle) return;
    dos_close(made);
    if (!rename_file(temp.view(), log_path)) dos_delete(temp.view());
}

// 5Ch over the whole file (offset 0, length FFFF:FFFFh), AL 0 lock or 1 unlock, without a report.
pc::Regs whole_file_lock_call(dos_handle log, uint8_t lock_or_unlock) {
    pc::Regs r;
    r.ax = uint16_t(0x5C00 | lock_or_unlock);
    r.bx = uint16_t(log);
    r.cx = 0;
    r.dx = 0;
    r.si = 0xFFFF;
    r.di = 0xFFFF;
    return r;
}

// Waits while another node holds the log. A DOS without locking (error 1) lets the append go on
// unlocked, as it always did there; a lock still held after the last try fails, with its report.
bool lock_caller_log(dos_handle log) {
    for (int attempt = 1; attempt < caller_log_lock_tries; ++attempt) {
        pc::Regs r = whole_file_lock_call(log, 0);
        pc::int21(r);
        if (!r.carry || r.ax == pc::dos_invalid_function) return true;
        if (r.ax != pc::dos_lock_violation) break;
        delay_ms(caller_log_lock_retry_ms);
    }
    dos_call_record = whole_file_lock_call(log, 0);
    dos_call(dos_call_record);
    return !dos_call_record.carry;
}

void unlock_caller_log(dos_handle log) {
    pc::Regs r = whole_file_lock_call(log, 1);
    pc::int21(r);
}

}  // namespace

namespace {

// Entries gathered between hold_caller_log and release_caller_log, as they go into the file.
constexpr int held_entry_limit = 8;
bool holding_entries = false;
uint8_t held_entries[held_entry_limit * 64];
uint16_t held_length = 0;

// Appends whole entries to the caller log in one write under one lock.
void append_entries(const uint8_t* entries, uint16_t length) {
    counted_string<64> path(heap_text(pcboard_setup.caller_log_path));
    if (path.empty() || length == 0) return;

    // Only a missing log is made; one that is there but refused is left alone.
    if (!dos_exists(path)) create_missing_log(path);
    dos_handle log = dos_open(path, 2);
    if (log == no_handle) return;
    // The lock is held from before the end-of-file mark is looked for until the entry is written,
    // so two nodes never pick the same end.
    if (!lock_caller_log(log)) {
        dos_close(log);
        return;
    }
    dos_seek_eof_mark(log);
    dos_write(log, entries, length);
    unlock_caller_log(log);
    dos_close(log);
}

}  // namespace

void caller_log_write(std::string_view text) {
    if (text.size() > 128) text = text.substr(0, 128);
    if (sys_flag(printer_flag_offset)) {
        counted_string<255> printed("    ");
        printed.append(text);
        printed.append("\r\n");
        printer_write(printed);
    }
    counted_string<64> entry(pad_text(text, 62));
    entry.append("\r\n");
    if (!holding_entries) {
        append_entries(reinterpret_cast<const uint8_t*>(entry.text), entry.length);
        return;
    }
    if (held_length + entry.length > sizeof held_entries) {
        append_entries(held_entries, held_length);
        held_length = 0;
    }
    std::memcpy(held_entries + held_length, entry.text, entry.length);
    held_length = uint16_t(held_length + entry.length);
}

void hold_caller_log() {
    holding_entries = true;
    held_length = 0;
}

void release_caller_log() {
    holding_entries = false;
    append_entries(held_entries, held_length);
    held_length = 0;
}

// --- Printer ------------------------------------------------------------------------------------

void printer_write(std::string_view text) {
    if (text.size() > 128) text = text.substr(0, 128);
    counted_string<50> device("LPT");
    device.append(heap_text(pcboard_setup.printer_port));
    dos_handle printer = dos_open(device, 1);
    if (printer == no_handle) return;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != 27) {
            dos_write(printer, &text[i], 1);
            ++i;
            continue;
        }
        // ESC [ runs up to and including the first character from 'A' on; ESC and any other
        // character is two. Every ESC starts a sequence of its own, also inside another one, and
        // a sequence cut off by the end of the text is dropped.
        size_t next = i + 1;
        if (next < text.size() && text[next] == '[') {
            ++next;
            while (next < text.size() && text[next] != 27 && uint8_t(text[next]) < 'A') ++next;
            if (next < text.size() && text[next] != 27) ++next;
        } else if (next < text.size() && text[next] != 27) {
            ++next;
        }
        i = next;
    }
    dos_close(printer);
}

// --- Debug log ----------------------------------------------------------------------------------

dos_text debug_log_file;

void open_debug_log() {
    assign_dos_text(debug_log_file, debug_log_name);
    debug_log = append_dos_text(debug_log_file);
}

void close_debug_log() {
    if (!debug_log) return;
    close_dos_text(debug_log_file);
    debug_log = false;
}

void debug_log_write(std::string_view text) {
    if (debug_log_file.mode == text_mode::output) write_dos_text(debug_log_file, text);
}
