// The caller log, the printer copy and the debug log's writer.
#include "kit/core/logs.h"

#include "formats/counted_string.h"
#include "kit/core/kit_state.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/io/caller_output.h"
#include "kit/services/dos_files.h"
#include "kit/services/text_tools.h"

dos_text debug_log_file;

void log_line(std::string_view text, bool show) {
    if (show) {
        counted_string<255> line(colour_white());
        line.append(text);
        display_text(line);
        display_newline();
    }
    counted_string<255> entry("      ");
    entry.append(text);
    caller_log_write(entry);
}

void caller_log_write(std::string_view text) {
    if (text.size() > 128) text = text.substr(0, 128);
    if (sys_flag(printer_flag_offset)) {
        counted_string<255> printed("    ");
        printed.append(text);
        printed.append("\r\n");
        printer_write(printed);
    }
    std::string_view path = heap_text(pcboard_setup.caller_log_path);
    if (path.empty()) return;
    dos_text log;
    assign_dos_text(log, path);
    if (!append_dos_text(log)) return;
    write_dos_text(log, pad_text(text, 62));
    write_dos_text_line_end(log);
    close_dos_text(log);
}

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
        // ESC [ ... up to the first character from 'A' on; ESC and any other character is two.
        // Each ESC starts a sequence of its own; one cut off by the end of the text is dropped.
        if (i + 1 < text.size() && text[i + 1] == '[') {
            size_t j = i + 2;
            while (j < text.size() && text[j] != 27 && uint8_t(text[j]) < 'A') ++j;
            if (j < text.size() && text[j] == 27) {
                i = j;
                continue;
            }
            i = j + 1;
        } else {
            i += 2;
        }
    }
    dos_close(printer);
}

void debug_log_write(std::string_view text) {
    if (debug_log_file.mode == text_mode::output) write_dos_text(debug_log_file, text);
}
