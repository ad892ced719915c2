// The readers of DOOR32.SYS, DOOR.SYS and DORINFOn.DEF, and the line a DOOR32.SYS names.
//
// Sections: kinds / lines and fields / the three readers / the time left / the caller's line.
#include "kit/core/drop_file.h"

#include "kit/services/text_tools.h"

// --- Kinds --------------------------------------------------------------------------------------

namespace {

char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

std::string_view file_part(std::string_view path) {
    size_t at = path.find_last_of("\\/:");
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

}  // namespace

drop_file_kind drop_file_kind_of(std::string_view path) {
    std::string_view name = file_part(path);
    if (same_text(name, "PCBOARD.SYS")) return drop_file_kind::pcboard_sys;
    if (same_text(name, "DOOR32.SYS")) return drop_file_kind::door32_sys;
    if (same_text(name, "DOOR.SYS")) return drop_file_kind::door_sys;
    // DORINFO, one character for the node, .DEF
    if (name.size() == 12 && same_text(name.substr(0, 7), "DORINFO") &&
        same_text(name.substr(8), ".DEF"))
        return drop_file_kind::dorinfo_def;
    return drop_file_kind::none;
}

std::string_view drop_file_label(drop_file_kind kind) {
    switch (kind) {
        case drop_file_kind::pcboard_sys:
            return "PCBOARD.SYS";
        case drop_file_kind::door32_sys:
            return "DOOR32.SYS";
        case drop_file_kind::door_sys:
            return "DOOR.SYS";
        case drop_file_kind::dorinfo_def:
            return "DORINFO1.DEF";
        default:
            return "";
    }
}

counted_string<80> clean_drop_text(std::string_view text, int width) {
    if (width > 80) width = 80;
    // One character past the width tells whether the text goes on after it.
    counted_string<81> clean;
    bool space = false;
    for (char c : text) {
        uint8_t code = uint8_t(c);
        if (code <= 32 || code == 127) {
            space = !clean.empty();
            continue;
        }
        if (clean.size() > width) break;
        if (space) clean.append(' ');
        space = false;
        if (clean.size() > width) break;
        clean.append(c);
    }
    std::string_view kept = clean.view();
    if (kept.size() > size_t(width)) {
        // The space at `width` or before it ends the last word that fits.
        size_t at = kept.substr(0, size_t(width) + 1).rfind(' ');
        kept = at == std::string_view::npos || at == 0 ? kept.substr(0, size_t(width)) : kept.substr(0, at);
    }
    return kept;
}

int32_t dorinfo_node(std::string_view path) {
    std::string_view name = file_part(path);
    if (name.size() < 8) return 1;
    char n = name[7];
    if (n >= '1' && n <= '9') return n - '0';
    if (n == '0') return 10;
    return 1;
}

// --- Lines and fields ---------------------------------------------------------------------------

namespace {

constexpr int max_lines = 60;  // DOOR.SYS has 52; lines beyond are never looked at

struct drop_lines {
    std::string_view line[max_lines];
    int count = 0;
    // Line n (from 1), trimmed of codes 32 and less at both ends; empty when the file lacks it.
    std::string_view operator()(int n) const {
        if (n < 1 || n > count) return {};
        std::string_view text = line[n - 1];
        while (!text.empty() && uint8_t(text.front()) <= 32) text.remove_prefix(1);
        while (!text.empty() && uint8_t(text.back()) <= 32) text.remove_suffix(1);
        return text;
    }
};

// Lines end at CR, LF or CR LF (hosts write all three); a Ctrl-Z ends the text.
drop_lines split_lines(std::string_view bytes) {
    size_t end = bytes.find('\x1a');
    if (end != std::string_view::npos) bytes = bytes.substr(0, end);
    drop_lines lines;
    size_t at = 0;
    while (at < bytes.size() && lines.count < max_lines) {
        size_t stop = bytes.find_first_of("\r\n", at);
        if (stop == std::string_view::npos) stop = bytes.size();
        lines.line[lines.count++] = bytes.substr(at, stop - at);
        at = stop;
        if (at < bytes.size() && bytes[at] == '\r') ++at;
        if (at < bytes.size() && bytes[at] == '\n') ++at;
    }
    return lines;
}

enum class number_state : uint8_t { absent, good, garbage };

// A whole number with an optional sign; values beyond +/-32767 are held at that bound, as hosts
// write 32-bit values where the door's fields are 16 bits.
number_state number_field(std::string_view text, int32_t& value) {
    if (text.empty()) return number_state::absent;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return number_state::garbage;
    int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return number_state::garbage;
        if (n < 100000) n = n * 10 + (c - '0');
    }
    if (n > 32767) n = 32767;
    value = int32_t(negative ? -n : n);
    return number_state::good;
}

// The leading digits of a text ("2400 BAUD,N,8,1" gives 2400); 0 when there are none.
int32_t leading_number(std::string_view text) {
    int32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        if (n < 100000000) n = n * 10 + (c - '0');
    }
    return n;
}

struct reader {
    const drop_lines& lines;
    std::string_view label;
    counted_string<80>& problem;

    bool fail(int line, std::string_view what) {
        problem = label;
        problem.append(" line ");
        problem.append(int_text(int16_t(line)));
        problem.append(": ");
        problem.append(what);
        return false;
    }
    // A number the door needs in a form it can trust: absent keeps `value`, garbage fails.
    bool number(int line, int32_t& value, std::string_view what) {
        int32_t n = 0;
        switch (number_field(lines(line), n)) {
            case number_state::absent:
                return true;
            case number_state::good:
                value = n;
                return true;
            default:
                break;
        }
        counted_string<60> text(what);
        text.append(" is not a number");
        return fail(line, text);
    }
    // A number only shown or carried: anything but a number keeps `value`.
    void lenient(int line, int32_t& value) {
        int32_t n = 0;
        if (number_field(lines(line), n) == number_state::good) value = n;
    }
};

// The caller's name and first name; the first word of the name is the first name.
void take_name(drop_file& out, std::string_view name) {
    out.user_name = clean_drop_text(name, drop_name_width);
    std::string_view whole = out.user_name.view();
    out.first_name = clean_drop_text(whole.substr(0, whole.find(' ')), drop_first_name_width);
}

// The first of the texts that is a name once cleaned: the real name, else the alias.
std::string_view name_or_alias(std::string_view name, std::string_view alias) {
    return clean_drop_text(name, drop_name_width).empty() ? alias : name;
}

void take_speed(drop_file& out, int32_t speed) {
    out.speed_text.clear();
    if (speed > 0) out.speed_text = long_text(speed);
}

// COM0 (or COM0:) is the node's own keyboard; any other port a caller.
bool names_com0(std::string_view port) {
    return port.size() >= 4 && same_text(port.substr(0, 3), "COM") &&
           leading_number(port.substr(3)) == 0 && port[3] == '0';
}

bool finish(reader& r, drop_file& out, int name_line, int minutes_line) {
    if (out.user_name.empty()) return r.fail(name_line, "no caller's name");
    if (out.minutes_left <= 0) return r.fail(minutes_line, "no minutes left");
    if (out.node < 1) out.node = 1;
    if (out.record_number < 1) out.record_number = 1;
    if (out.security < 0) out.security = 0;
    if (out.page_length < 0) out.page_length = 0;
    return true;
}

// --- The three readers --------------------------------------------------------------------------

bool read_door32(reader& r, drop_file& out) {
    const drop_lines& l = r.lines;
    if (l(1).empty()) return r.fail(1, "no comm type");
    if (!r.number(1, out.comm_type, "the comm type")) return false;
    if (out.comm_type < 0 || out.comm_type > 2) return r.fail(1, "comm type is not 0, 1 or 2");
    if (l(2).empty()) return r.fail(2, "no comm handle");
    if (!r.number(2, out.handle, "the comm handle")) return false;
    if (out.handle < -1) return r.fail(2, "the comm handle is below -1");
    take_speed(out, leading_number(l(3)));  // speeds are not held at 16 bits
    r.lenient(5, out.record_number);
    take_name(out, name_or_alias(l(6), l(7)));
    if (!r.number(8, out.security, "the security level")) return false;
    if (!r.number(9, out.minutes_left, "the minutes left")) return false;
    int32_t emulation = 0;
    r.lenient(10, emulation);
    out.graphics = emulation >= 1;  // ANSI; Avatar, RIP and the rest fall back to it
    if (!r.number(11, out.node, "the node number")) return false;
    out.local = false;  // the handle says (door32_line)
    return finish(r, out, 6, 9);
}

bool read_door_sys(reader& r, drop_file& out) {
    const drop_lines& l = r.lines;
    out.local = names_com0(l(1));
    take_speed(out, leading_number(l(2)));
    if (!r.number(4, out.node, "the node number")) return false;
    take_name(out, name_or_alias(l(10), l(36)));
    out.city = clean_drop_text(l(11), out.city.capacity);
    out.phone_1 = clean_drop_text(l(12), out.phone_1.capacity);
    out.phone_2 = clean_drop_text(l(13), out.phone_2.capacity);
    if (!r.number(15, out.security, "the security level")) return false;
    r.lenient(16, out.times_on);
    int32_t seconds = 0;
    if (!r.number(18, seconds, "the seconds left")) return false;
    out.minutes_left = seconds / 60;
    if (!r.number(19, out.minutes_left, "the minutes left")) return false;
    std::string_view graphics = l(20);
    out.graphics = same_text(graphics, "GR");
    out.seven_bit = same_text(graphics, "7E");
    r.lenient(21, out.page_length);
    r.lenient(26, out.record_number);
    return finish(r, out, 10, 19);
}

bool read_dorinfo(reader& r, drop_file& out) {
    const drop_lines& l = r.lines;
    out.local = names_com0(l(4));
    take_speed(out, leading_number(l(5)));
    // Some hosts repeat the first name as the last: the name is not doubled.
    counted_string<80> name(l(7));
    if (!l(8).empty() && !same_text(l(7), l(8))) {
        name.append(' ');
        name.append(l(8));
    }
    take_name(out, name);
    out.city = clean_drop_text(l(9), out.city.capacity);
    int32_t graphics = 0;
    r.lenient(10, graphics);
    out.graphics = graphics >= 1;  // 1 is ANSI on most hosts, IBM characters on RBBS; both colour
    if (!r.number(11, out.security, "the security level")) return false;
    if (!r.number(12, out.minutes_left, "the minutes left")) return false;
    return finish(r, out, 7, 12);
}

}  // namespace

bool parse_drop_file(drop_file_kind kind, std::string_view bytes, drop_file& out,
                     counted_string<80>& problem) {
    out = drop_file{};
    out.kind = kind;
    problem.clear();
    drop_lines lines = split_lines(bytes);
    reader r{lines, drop_file_label(kind), problem};
    bool blank = true;
    for (int n = 1; n <= lines.count && blank; ++n) blank = lines(n).empty();
    if (blank) {
        problem = drop_file_label(kind);
        problem.append(" is empty");
        return false;
    }
    switch (kind) {
        case drop_file_kind::door32_sys:
            return read_door32(r, out);
        case drop_file_kind::door_sys:
            return read_door_sys(r, out);
        case drop_file_kind::dorinfo_def:
            return read_dorinfo(r, out);
        default:
            problem = "not a drop file";
            return false;
    }
}

// --- The time left -----------------------------------------------------------------------------

int32_t door32_minutes_left(const drop_file& drop, handle_state of_handle) {
    bool wwiv_form = drop.comm_type == 0 && drop.handle >= 0 && of_handle == handle_state::socket;
    return wwiv_form ? drop.minutes_left / 60 : drop.minutes_left;
}

// --- The caller's line --------------------------------------------------------------------------

bool door32_line(const drop_file& drop, handle_state of_handle, handle_state of_stdin,
                 std::string_view options, counted_string<64>& value, counted_string<80>& problem) {
    value.clear();
    problem.clear();
    if (drop.comm_type == 1) {
        problem = "DOOR32.SYS line 1: comm type 1 (serial port) needs MOS_COM1 set to the port";
        return false;
    }
    if (drop.handle == -1) {
        // No handle: the host put the caller on standard input and output.
        if (of_stdin == handle_state::closed) {
            problem = "DOOR32.SYS line 2: handle -1 and no standard input";
            return false;
        }
        value = "stdio";
        value.append(options);
        return true;
    }
    if (drop.handle == 2) {
        // Where the door's own messages go, whatever it is connected to.
        problem = "DOOR32.SYS line 2: handle 2 is standard error, never a caller's line";
        return false;
    }
    if (of_handle == handle_state::closed || of_handle == handle_state::other) {
        problem = "DOOR32.SYS line 2: handle ";
        problem.append(long_text(drop.handle));
        problem.append(of_handle == handle_state::closed ? " is not an open descriptor"
                                                         : " is not a socket, pipe or terminal");
        return false;
    }
    if (drop.handle == 1 && of_handle != handle_state::socket &&
        (of_stdin == handle_state::closed || of_stdin == handle_state::other)) {
        // Standard output alone carries nothing from the caller.
        problem = "DOOR32.SYS line 2: handle 1 is standard output and standard input is no line";
        return false;
    }
    if (drop.handle <= 1 && of_handle != handle_state::socket) {
        // Handle 0 or 1 on a terminal or pipe is standard input and output: a caller relayed
        // there, or (comm type 0) the sysop at the node.
        if (drop.comm_type == 0) return true;
        value = "stdio";
        value.append(options);
        return true;
    }
    value = "fd:";
    value.append(long_text(drop.handle));
    value.append(options);
    return true;
}
