// acindex's scan of a BLT bulletin, one line at a time: separators, the international marker and
// section, the 801 rule, the lines that open a board entry, and the two-line entries written as
// board records with an area index entry at every change of area code. Files and the screen are
// reached only through the sink, so the scan runs from memory in tests.
#pragma once
#include <cstdint>
#include <string_view>

#include "formats/board_record.h"
#include "formats/counted_string.h"
#include "indexer/bulletin_lines.h"

// Where the scan's results go. The writers return false when the write failed; the scan then
// stops with scan_status::output_failed.
struct scan_sink {
    void* context = nullptr;
    bool (*write_area)(void* context, const area_index_entry& entry) = nullptr;
    bool (*write_board)(void* context, const board_record& record) = nullptr;
    void (*echo_text)(void* context, std::string_view text) = nullptr;  // an echoed area code
    void (*echo_line_end)(void* context) = nullptr;                     // the echo line is full
};

enum class scan_status : uint8_t {
    going,            // more lines wanted
    finished,         // the last line has been taken
    output_failed,    // a writer of the sink failed; nothing more is written
    board_list_full,  // a board past board_list_limit would have been written; it was not
};

struct scan_state {
    bool international = false;       // the marker has been met; never cleared
    bool other_code_seen = false;     // an entry with a code other than 801 has been taken
    counted_string<3> previous_code;  // area code of the last board record written
    int16_t board_count = 0;          // board records written
    int16_t area_count = 0;           // area index entries written
    int16_t echo_column = 0;          // area codes echoed on the current screen line, 0..12

    // An entry whose opening line has been taken waits here for its second line.
    bool awaiting_line2 = false;
    bool test_line2_as_opener = false;  // taken in the international part: its second line may
                                        // open an entry of its own
    board_record entry;
    scan_status status = scan_status::going;
};

// The two tests of a bulletin line: it contains "-----" / "*** International Numbers Follow ***".
bool is_separator(std::string_view line);
bool holds_international_marker(std::string_view line);

void scan_start(scan_state& state);

// The bulletin's next line (at most 80 characters); `last_line` when no byte of the file follows
// it. Returns the state's status; once it is not `going`, later lines are ignored.
scan_status scan_line(scan_state& state, std::string_view line, bool last_line,
                      const scan_sink& sink);

// The lines the scan in its present state would take without any effect: while no entry waits
// for its second line and the international marker has not been met, only a line that opens an
// entry or holds the marker makes a difference. Answers how many bytes of such whole lines stand
// at `bytes` (the start of a line): it stops before the first line that may make a difference and
// before a Ctrl-Z, and answers 0 in every other state.
size_t scan_quiet_lines(const scan_state& state, const char* bytes, size_t length);

// The splitter wired to the scan, with scan_quiet_lines as its skipper. Stays where it was
// started (the splitter points at it).
struct bulletin_reader {
    scan_state* state = nullptr;
    const scan_sink* sink = nullptr;
    line_splitter splitter;
};
void bulletin_reader_start(bulletin_reader& reader, scan_state& state, const scan_sink& sink);
// The next piece of the bulletin. False once the scan wants no more (stopped or failed).
bool bulletin_reader_feed(bulletin_reader& reader, const char* bytes, size_t length);
// The end of the bulletin. Returns the scan's status.
scan_status bulletin_reader_finish(bulletin_reader& reader);

// The whole bulletin from memory, read as the file reader reads it.
scan_status scan_bulletin_text(scan_state& state, std::string_view bulletin, const scan_sink& sink);
