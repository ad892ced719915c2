// The PCBOARD.DAT reader: the line stream, the typed line conversions and the table of lines.
//
// Sections: the line stream / typed conversions / the table of lines / reading.
#include "kit/core/pcboard_dat.h"

#include <cstdint>

#include "formats/counted_string.h"
#include "kit/core/fatal_exit.h"
#include "kit/core/kit_state.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/io/caller_output.h"
#include "kit/services/dos_files.h"
#include "kit/services/heap_strings.h"
#include "kit/services/text_streams.h"
#include "kit/services/text_tools.h"
#include "pc/dos_memory.h"
#include "pc/runtime.h"

namespace {

// --- The line stream ----------------------------------------------------------------------------

constexpr uint16_t dat_buffer_size = 8704;  // 68 records of 128 bytes: most files in one read
constexpr int dat_line_limit = 256;         // lines keep at most 255 characters
constexpr char end_of_file_mark = 26;

dos_text dat_file;
pc::FarPtr dat_buffer;          // DOS memory while the file is open
counted_string<255> dat_line;   // the line last taken; stays until the next read
int dat_lines_taken = 0;        // physical lines taken so far, '#' lines included
bool dat_end_seen = false;      // a read has met the end of the file
int dat_reads_past_end = 0;     // reads that found nothing more
int dat_first_long_line = 0;    // first line cut at 255 characters; 0 none
int dat_first_binary_line = 0;  // first line holding control characters; 0 none

void dat_reset_notes() {
    dat_line.clear();
    dat_lines_taken = 0;
    dat_end_seen = false;
    dat_reads_past_end = 0;
    dat_first_long_line = 0;
    dat_first_binary_line = 0;
}

bool dat_open(std::string_view path) {
    if (path.empty()) return false;
    assign_dos_text(dat_file, path);  // the path becomes the DOS layer's current file name
    if (!reset_dos_text(dat_file)) return false;
    dos_getmem(dat_buffer, dat_buffer_size);
    attach_dos_text_buffer(dat_file, pc::linear(dat_buffer), dat_buffer_size);
    dat_reset_notes();
    return true;
}

void dat_close() {
    close_dos_text(dat_file);
    dos_freemem(dat_buffer);
}

// A refill that found nothing leaves the stream's buffer empty at position 0.
bool dat_at_end() { return dat_file.position == 0 && dat_file.end == 0; }

// The line read just stopped at its 255th character when the byte it consumed last is an
// ordinary one: the line itself went on.
bool dat_line_was_cut(int length) {
    if (length < dat_line_limit - 1 || dat_file.position == 0 || !dat_file.attached) return false;
    uint8_t last = dat_file.attached[dat_file.position - 1];
    return last != '\n' && last != '\r' && last != uint8_t(end_of_file_mark);
}

// Takes the next physical line. The line read hands the rest of an overlong line back as a line
// of its own, which would shift every later line onto the wrong setting: the rest is dropped.
void dat_take() {
    bool ended_before = dat_end_seen;
    read_text_line(dat_file, dat_line, dat_line_limit);
    bool found_nothing = dat_at_end() && dat_line.length == 1 && dat_line[0] == end_of_file_mark;
    if (dat_at_end()) dat_end_seen = true;
    if (ended_before || found_nothing) {
        ++dat_reads_past_end;
        return;
    }
    ++dat_lines_taken;
    if (dat_line_was_cut(dat_line.length)) {
        if (!dat_first_long_line) dat_first_long_line = dat_lines_taken;
        counted_string<255> rest;
        do read_text_line(dat_file, rest, dat_line_limit);
        while (dat_line_was_cut(rest.length));
        if (dat_at_end()) dat_end_seen = true;
    }
    // A lone Ctrl-Z is the end-of-file mark DOS editors leave, not binary.
    bool mark_alone = dat_line.length == 1 && dat_line[0] == end_of_file_mark;
    if (!dat_first_binary_line && !mark_alone) {
        for (int i = 0; i < dat_line.length; ++i) {
            uint8_t c = uint8_t(dat_line[i]);
            if (c < 32 && c != '\t') {
                dat_first_binary_line = dat_lines_taken;
                break;
            }
        }
    }
}

// The next line that does not begin with '#' (an empty line is taken).
void dat_take_skipping_comments() {
    do dat_take();
    while (dat_line.length > 0 && dat_line[0] == '#');
}

// --- Typed conversions --------------------------------------------------------------------------

counted_string<255> dat_read_text(int width) {
    dat_take();
    return dat_line.view().substr(0, size_t(width));
}

counted_string<255> dat_read_line(int width) {
    dat_take_skipping_comments();
    return dat_line.view().substr(0, size_t(width));
}

// PCBoard writes flags as "-1" and " 0"; a 'Y' counts too, a 'y' does not.
bool dat_read_flag() {
    dat_take();
    return dat_line.length > 0 && (dat_line[0] == '-' || dat_line[0] == 'Y');
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The first 9 characters as a signed 16-bit number: leading spaces, an optional sign, then
// decimal digits or '$' and hexadecimal digits. Anything else, a trailing space included, makes
// the whole text 0; a value beyond 16 bits keeps its low 16 bits.
int16_t dat_number_value(std::string_view text) {
    text = text.substr(0, 9);
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i == text.size()) return 0;  // no digit at all
    uint32_t value = 0;             // at most 8 hexadecimal or 9 decimal digits: no overflow
    for (; i < text.size(); ++i) {
        int digit = base == 16 ? hex_digit_value(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0) return 0;
        value = value * uint32_t(base) + uint32_t(digit);
    }
    if (negative) value = 0u - value;
    return int16_t(uint16_t(value & 0xFFFF));
}

int16_t dat_read_number() {
    dat_take();
    return dat_number_value(dat_line.view());
}

// A heap string of exactly the line's first 254 characters.
void dat_read_heap_text(heap_string& ref) {
    dat_take();
    savestr(ref, dat_line.view().substr(0, 254));
}

void dat_skip() { dat_take_skipping_comments(); }

void dat_skip_lines(int n) {
    for (int i = 0; i < n; ++i) dat_skip();
}

// --- The table of lines -------------------------------------------------------------------------

void warn(std::string_view a, int number, std::string_view b) {
    counted_string<128> text(a);
    text.append(int_text(int16_t(number)).view());
    text.append(b);
    pc::write_output(text.view());
}

void check_version(const counted_string<255>& first_line) {
    if (first_line.at(21) == '1' && first_line.at(22) == '4') return;
    pc::write_output("Warning: DOOR not tested with this version of PCBoard!\r\n");
}

// Line 52 names the port, "COM1", "COM2" ... or "NONE": its fourth character decides. A line too
// short to have one names no port.
int16_t comm_port_of(const counted_string<255>& line) {
    if (line.length < 4) return -1;
    char c = line.at(4);
    if (c == 'E') return -1;
    return int16_t(int(uint8_t(c)) - int('1'));
}

void dat_read_settings() {
    pcboard_setup_record& s = pcboard_setup;
    check_version(dat_read_line(255));  // 1
    dat_read_heap_text(s.sysop_name);    // 2
    dat_skip();                          // 3
    dat_read_text(255);                  // 4
    s.local_graphics = dat_read_flag();  // 5
    dat_skip_lines(19);                  // 6-24
    dat_read_text(255);                  // 25
    dat_read_text(255);                  // 26
    dat_skip();                          // 27
    dat_read_text(255);                  // 28
    dat_read_heap_text(s.users_path);       // 29
    dat_read_heap_text(s.caller_log_path);  // 30
    for (int line = 31; line <= 38; ++line) dat_read_text(255);
    dat_skip_lines(2);                       // 39, 40
    dat_read_heap_text(s.node_status_path);  // 41
    dat_read_text(255);                      // 42
    dat_skip_lines(3);                       // 43-45
    dat_read_text(255);                      // 46
    dat_read_heap_text(s.logoff_file);       // 47
    dat_skip_lines(5);                       // 48-52
    // 52, the last line passed over. A file that ends before it names no port: the caller is on
    // COM1 then, as before the file is read.
    if (!dat_reads_past_end) s.comm_port = comm_port_of(dat_line);
    for (int line = 53; line <= 55; ++line) dat_read_text(255);
    dat_read_heap_text(s.offhook_command);  // 56
    s.ignore_cts = dat_read_flag();         // 57
    dat_read_text(255);                     // 58
    dat_skip_lines(2);                      // 59, 60
    s.offhook_after_call = dat_read_flag();  // 61
    dat_skip_lines(9);                       // 62-70
    s.allow_all_chars = dat_read_flag();     // 71
    dat_read_text(255);                      // 72
    dat_skip_lines(4);                       // 73-76
    dat_read_text(255);                      // 77
    s.exit_to_dos_after_call = dat_read_flag();  // 78
    dat_skip_lines(2);                           // 79, 80
    s.subscription_mode = dat_read_flag();       // 81
    dat_read_text(255);                          // 82
    dat_skip();                                  // 83
    dat_read_text(255);                          // 84
    dat_skip();                                  // 85
    dat_read_text(255);                          // 86
    dat_read_text(255);                          // 87
    dat_skip();                                  // 88
    s.keyboard_timeout = dat_read_number();      // 89
    s.network = dat_read_flag();                 // 90
    dat_read_heap_text(s.node_number);           // 91
    dat_read_text(255);                          // 92
    dat_skip();                                  // 93
    dat_read_text(255);                          // 94
    dat_skip();                                  // 95
    s.archive_extension = dat_read_text(4);      // 96
    for (heap_string& macro : s.sysop_macros) dat_read_heap_text(macro);  // 97-106
    dat_read_text(255);                          // 107
    dat_skip();                                  // 108
    dat_read_text(255);                          // 109
    heap_string colour_second = nullptr, colour_first = nullptr;
    dat_read_heap_text(colour_second);           // 110
    dat_read_heap_text(colour_first);            // 111: the colour reads "111;110"
    counted_string<255> colour(heap_text(colour_first));
    colour.append(';');
    colour.append(heap_text(colour_second));
    s.default_colour = colour;  // cut to 8
    set_default_colour_entry();  // it becomes colour 0 of the caller's colour table
    free_heap_text(colour_first);
    free_heap_text(colour_second);
    s.event_active = dat_read_flag();            // 112
    s.event_time = dat_read_line(7);             // 113
    s.event_margin = dat_read_number();          // 114
    dat_read_text(255);                          // 115
    s.event_no_cut = dat_read_flag();            // 116
    dat_skip();                                  // 117
    dat_read_text(255);                          // 118
    dat_read_heap_text(s.printer_port);          // 119
    dat_read_text(255);                          // 120
    dat_skip_lines(28);                          // 121-148
    dat_read_text(255);                          // 149
    dat_skip();                                  // 150
}

// What the lines themselves got wrong, once each, on the local console.
void report_bad_lines() {
    if (dat_first_long_line)
        warn("Warning: PCBOARD.DAT line ", dat_first_long_line,
             " is longer than 255 characters; the rest of it is ignored!\r\n");
    if (dat_first_binary_line)
        warn("Warning: PCBOARD.DAT line ", dat_first_binary_line, " holds control characters!\r\n");
    if (dat_reads_past_end)
        warn("Warning: PCBOARD.DAT ends after ", dat_lines_taken, " lines; the settings after them are empty!\r\n");
}

void finish_settings() {
    if (pcboard_setup.network) heap_append(pcboard_setup.caller_log_path, heap_text(pcboard_setup.node_number));
    seven_bit_link = graphics_code() == '7';
}

}  // namespace

// --- Reading ------------------------------------------------------------------------------------

bool read_pcboard_dat_if_there() {
    if (!dat_open(join_path(system_dir, "PCBOARD.DAT"))) return false;
    dat_read_settings();
    dat_close();
    report_bad_lines();
    finish_settings();
    return true;
}

void read_pcboard_dat() {
    if (!read_pcboard_dat_if_there()) cant_open_error(join_path(system_dir, "PCBOARD.DAT"));
}

void parse_pcboard_dat(std::string_view bytes) {
    if (bytes.size() > 0xFFFF) bytes = bytes.substr(0, 0xFFFF);
    // A stream without a handle over the bytes: its one "refill" finds nothing more.
    dat_file = dos_text();
    dat_file.mode = text_mode::input;
    dat_file.attached = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
    dat_file.buffer_size = uint16_t(bytes.size());
    dat_file.end = uint16_t(bytes.size());
    dat_reset_notes();
    if (bytes.empty()) dat_file.attached = nullptr;  // reads find the end at once
    dat_read_settings();
    dat_file = dos_text();
    report_bad_lines();
    finish_settings();
}
