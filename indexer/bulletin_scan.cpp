// The scan, turned around so that lines are pushed into it. A pass of the original loop reads a
// line, skips it when it is a separator, notes the international marker, and takes an entry at
// the line (international part) and then at the current line when it opens with "(ccc)". Taking an
// entry reads the next line as its second line; here that read is the next call of scan_line,
// with the entry held in the state until it arrives.
#include "indexer/bulletin_scan.h"

#include <cstring>

#include "indexer/bulletin_lines.h"

namespace {

constexpr std::string_view international_marker = "*** International Numbers Follow ***";
constexpr size_t marker_length = international_marker.size();
constexpr size_t separator_run = 5;

// For each byte value, the offsets at which the marker holds it (the marker has no character
// more than six times).
struct marker_offsets {
    uint8_t count[256] = {};
    uint8_t offset[256][8] = {};
};
constexpr marker_offsets make_marker_offsets() {
    marker_offsets table;
    for (size_t k = 0; k < marker_length; k++) {
        uint8_t c = uint8_t(international_marker[k]);
        table.offset[c][table.count[c]++] = uint8_t(k);
    }
    return table;
}
constexpr marker_offsets marker_table = make_marker_offsets();
static_assert(marker_length == 36);

}  // namespace

// Every run of five dashes covers one of the positions 4, 9, 14, ...: only those bytes are
// looked at until one is a dash, and then the run around it is measured.
bool is_separator(std::string_view line) {
    const char* p = line.data();
    size_t n = line.size();
    for (size_t at = separator_run - 1; at < n; at += separator_run) {
        if (p[at] != '-') continue;
        size_t run = 1;  // dashes around `at`, counted only as far as a separator needs
        for (size_t i = at; i > 0 && run < separator_run && p[i - 1] == '-'; i--) run++;
        for (size_t i = at + 1; i < n && run < separator_run && p[i] == '-'; i++) run++;
        if (run >= separator_run) return true;
    }
    return false;
}

// The same idea for the 36-character marker: an occurrence covers position 35 or 71, and the
// byte found there says at which offsets of the marker the occurrence may start.
bool holds_international_marker(std::string_view line) {
    const char* p = line.data();
    size_t n = line.size();
    for (size_t at = marker_length - 1; at < n; at += marker_length) {
        uint8_t c = uint8_t(p[at]);
        for (uint8_t i = 0; i < marker_table.count[c]; i++) {
            size_t k = marker_table.offset[c][i];
            if (at < k || at - k + marker_length > n || p[at - k] != '*') continue;
            if (std::memcmp(p + at - k, international_marker.data(), marker_length) == 0)
                return true;
        }
    }
    return false;
}

namespace {

bool opens_entry(std::string_view line) {
    return line.size() >= 5 && line[0] == '(' && line[4] == ')';
}

scan_status stop(scan_state& state, scan_status why) {
    state.status = why;
    state.awaiting_line2 = false;
    return why;
}

bool emit_index_entry(scan_state& state, const counted_string<3>& code, const scan_sink& sink) {
    area_index_entry entry;
    entry.area_code = code;
    entry.first_record = int16_t(state.board_count + 1);
    if (!sink.write_area(sink.context, entry)) return false;
    counted_string<6> echo = code;
    echo += "   ";
    sink.echo_text(sink.context, echo.view());
    state.area_count++;
    state.echo_column++;
    if (state.echo_column > 12) {
        state.echo_column = 0;
        sink.echo_line_end(sink.context);
    }
    state.previous_code = code;
    return true;
}

// Takes an entry at `line`: the opening line. Its record is written when the next line arrives.
void take_entry(scan_state& state, std::string_view line, bool last_line, bool international_pass,
                const scan_sink& sink) {
    if (last_line) return;  // an opening line with nothing after it yields no record
    counted_string<3> code = line.size() > 1 ? line.substr(1, 3) : std::string_view();
    if (!state.other_code_seen && code == "801") return;  // 801 header lines ahead of the list
    // The format numbers records with a signed 16-bit first_record: stop before the board that
    // would not fit, and before its index entry, so both files agree.
    if (state.board_count == board_list_limit) {
        stop(state, scan_status::board_list_full);
        return;
    }
    if (state.international) code = "000";
    if (!(code == "801")) state.other_code_seen = true;
    if (!(code == state.previous_code) && !emit_index_entry(state, code, sink)) {
        stop(state, scan_status::output_failed);
        return;
    }
    state.entry.area_code = code;
    state.entry.line1 = line;  // cut to 79
    state.awaiting_line2 = true;
    state.test_line2_as_opener = international_pass;
}

}  // namespace

void scan_start(scan_state& state) {
    state = scan_state();
}

scan_status scan_line(scan_state& state, std::string_view line, bool last_line,
                      const scan_sink& sink) {
    if (state.status != scan_status::going) return state.status;
    if (state.awaiting_line2) {
        state.awaiting_line2 = false;
        state.entry.line2 = line;
        if (!sink.write_board(sink.context, state.entry))
            return stop(state, scan_status::output_failed);
        state.board_count++;
        // An entry taken in the international part was taken in the middle of a pass: the rest of
        // that pass looks at its second line for an opening "(ccc)".
        if (state.test_line2_as_opener && opens_entry(line)) {
            take_entry(state, line, last_line, false, sink);
        }
    } else if (!is_separator(line)) {
        if (!state.international && holds_international_marker(line)) state.international = true;
        if (state.international) take_entry(state, line, last_line, true, sink);
        if (state.status == scan_status::going && !state.awaiting_line2 && opens_entry(line)) {
            take_entry(state, line, last_line, false, sink);
        }
    }
    if (state.status == scan_status::going && last_line) state.status = scan_status::finished;
    return state.status;
}

namespace {

struct text_scan {
    scan_state* state;
    const scan_sink* sink;
};

bool scan_one_line(void* context, std::string_view line, bool last_line) {
    text_scan& scan = *static_cast<text_scan*>(context);
    return scan_line(*scan.state, line, last_line, *scan.sink) == scan_status::going;
}

}  // namespace

scan_status scan_bulletin_text(scan_state& state, std::string_view bulletin,
                               const scan_sink& sink) {
    text_scan scan{&state, &sink};
    line_splitter splitter;
    line_splitter_start(splitter, scan_one_line, &scan);
    if (line_splitter_feed(splitter, bulletin.data(), bulletin.size()))
        line_splitter_finish(splitter);
    return state.status;
}
