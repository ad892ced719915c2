// Display files: picks the variant (graphics "G", then the caller's language), reads the file in
// 256-byte DOS blocks, hands lines on at 128 characters at the latest, expands the dollar macros
// and pauses at "More:" after every complete line.
//
// Sections: macro table / expand_macros / line emitting / display_file_styled.
#include "kit/io/display_files.h"

#include <cstdint>

#include "kit/console/status_line.h"
#include "kit/core/door_files.h"
#include "kit/core/kit_state.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/core/time_limits.h"
#include "kit/core/user_record.h"
#include "kit/io/caller_output.h"
#include "kit/io/local_console.h"
#include "kit/io/prompts.h"
#include "kit/io/serial_driver.h"
#include "kit/services/dos_files.h"
#include "kit/services/heap_string.h"
#include "kit/services/text_tools.h"
#include "pc/cpu.h"

namespace {

// --- Macro table --------------------------------------------------------------------------------

// The order is part of the format: a value holding a later macro is expanded again by it.
constexpr const char* macro_names[] = {
    "$C$",        // 1  connect speed, 5 characters as PCBOARD.SYS stores them
    "$B$",        // 2  computer-to-modem speed, as stored
    "$N$",        // 3  port number from 1; 0 without a port
    "$R$",        // 4  the door's result file
    "$@$",        // 5  list-file reference to PCBoard's $DOOR.NAM
    "$FIRST$",    // 6  caller's first name
    "$SCRATCH$",  // 7  scratch archive name
    "$MAIL$",     // 8  mail archive name
    "$SYSOP$",    // 9  sysop's name from PCBOARD.DAT
    "$NAME$",     // 10 caller's full name
    "$CONF$",     // 11 the record's macro number
    "$TIME$",     // 12 minutes left, may be negative
    "$NODE$",     // 13 node number text from PCBOARD.DAT
};
constexpr int macro_count = 13;
static_assert(sizeof(macro_names) / sizeof(macro_names[0]) == macro_count);

constexpr int macro_value_limit = 65;   // longer values are cut
constexpr int macro_repeat_limit = 10;  // replacements of one macro per line

counted_string<macro_value_limit> macro_value(int index) {
    counted_string<macro_value_limit> value;
    switch (index) {
        case 0:
            value = connect_speed();
            break;
        case 1:
            value = dte_speed();
            break;
        case 2:
            value = int_text(int16_t(port_number + 1));
            break;
        case 3:
            value = result_file_path;
            break;
        case 4:
            value = "@";
            value.append(system_dir.view());
            value.append("\\$DOOR.NAM");
            break;
        case 5:
            value = first_name;
            break;
        case 6:
            value = scratch_file_name;
            break;
        case 7:
            value = mail_file_name;
            break;
        case 8:
            value = heap_text(pcboard_setup.sysop_name);
            break;
        case 9:
            value = user_name;
            break;
        case 10:
            value = int_text(user_record[macro_number_offset]);
            break;
        case 11:
            value = int_text(minutes_left());
            break;
        case 12:
            value = heap_text(pcboard_setup.node_number);
            break;
        default:
            break;
    }
    return value;
}

// --- Line emitting ------------------------------------------------------------------------------

constexpr char ctrl_z = 26;
constexpr int read_block_size = 256;
constexpr int line_piece_limit = 128;  // a line is handed on when it reaches this many characters
constexpr int name_limit = 50;
constexpr int suffix_limit = 10;

// An ESC [ line whose fourth character is 'J' (ESC [2J) or whose third is 'u' takes the whole
// local screen: the status rows are given to the text and paging starts afresh.
bool clears_screen(const counted_string<255>& line) {
    return line.size() > 3 && line[0] == 27 && line[1] == '[' && (line[3] == 'J' || line[2] == 'u');
}

void emit_line(counted_string<255>& line) {
    expand_macros(line);
    if (clears_screen(line)) {
        full_window();
        status_line_shown = false;
        bool was = pc::save_and_disable_interrupts();
        line_count = 0;
        pc::restore_interrupts(was);
    }
    display_text(line);
    line.clear();
}

counted_string<name_limit> variant(std::string_view name, std::string_view suffix1,
                                   std::string_view suffix2) {
    counted_string<suffix_limit> suffix(suffix1);
    suffix.append(suffix2);
    counted_string<name_limit> joined(name);
    joined.append(suffix.view());
    return joined;
}

// The first variant that exists; empty when none does.
counted_string<name_limit> choose_variant(std::string_view name) {
    counted_string<name_limit> candidates[4];
    int n = 0;
    if (graphics_mode) {
        candidates[n++] = variant(name, "G", language_ext);
        candidates[n++] = variant(name, "G", "");
    }
    candidates[n++] = variant(name, language_ext, "");
    candidates[n++] = variant(name, "", "");
    for (int i = 0; i < n; ++i)
        if (dos_exists(candidates[i])) return candidates[i];
    return {};
}

// The pause before the file and after each complete line: true ends the showing. The verbatim
// style is the exit summary's closing screen, shown because the call has ended: the end of the
// call must not cut it short there, or no caller would ever see it. A cancel still stops it.
bool stop_showing(line_style style) {
    if (style == line_style::verbatim_lines && call_ended_abnormally) return line_count >= 2000;
    return more_prompt();
}

}  // namespace

// --- expand_macros ------------------------------------------------------------------------------

void expand_macros(counted_string<255>& line) {
    if (line.view().find('$') == std::string_view::npos) return;
    for (int m = 0; m < macro_count; ++m) {
        std::string_view macro(macro_names[m]);
        if (line.view().find(macro) == std::string_view::npos) continue;
        counted_string<macro_value_limit> value = macro_value(m);
        for (int round = 0; round < macro_repeat_limit; ++round) {
            size_t at = line.view().find(macro);
            if (at == std::string_view::npos) break;
            counted_string<255> next(line.view().substr(0, at));
            next.append(value.view());
            next.append(line.view().substr(at + macro.size()));
            line = next;
        }
    }
}

// --- display_file_styled ------------------------------------------------------------------------

void display_file(std::string_view name) {
    display_file_styled(name, line_style::macro_lines);
}

void display_file_styled(std::string_view name, line_style style) {
    counted_string<name_limit> base(name);
    if (stop_showing(style)) return;
    counted_string<name_limit> chosen = choose_variant(base);
    if (chosen.empty()) return;
    dos_handle handle = dos_open(chosen, 0);
    if (handle == no_handle) return;
    default_colour();

    uint8_t block[read_block_size];
    int used = 0, filled = 0;
    counted_string<255> line;
    for (;;) {
        if (used >= filled) {
            // A read that fails or returns nothing leaves this Ctrl-Z to be taken as the end.
            block[0] = ctrl_z;
            int32_t got = dos_read(handle, block, read_block_size);
            filled = got > 0 ? int(got) : 1;
            used = 0;
        }
        last_colour.clear();
        char c = char(block[used++]);
        if (c == 10) continue;
        if (c == 13) {
            if (style == line_style::verbatim_lines) {
                if (line.at(1) == ';') line[0] = ' ';
                display_line(line);
                line.clear();
            } else {
                emit_line(line);
                display_newline();
            }
            if (stop_showing(style)) break;
            continue;
        }
        if (c == ctrl_z) break;
        line.append(c);
        if (line.size() >= line_piece_limit) emit_line(line);
    }
    if (!line.empty()) emit_line(line);  // what a Ctrl-Z or the file's end left unsent
    dos_close(handle);
    status_line(normal_page);
}
