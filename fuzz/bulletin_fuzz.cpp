// BLT bulletin bytes through acindex's scan, from memory. Whatever the bytes, the records and index
// entries that come out must be what the door can read: area codes of at most 3 characters, lines
// of at most 79, index entries whose first records grow strictly and point at the record about to
// be written, never more than 32767 boards. And the reader, which passes over the lines that cannot
// matter, must give what the scan of every line gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "formats/board_record.h"
#include "fuzz_driver.h"
#include "indexer/bulletin_scan.h"

namespace {

struct Tally {
    int boards = 0;
    int areas = 0;
    int last_first_record = 0;
};

bool write_area(void* context, const area_index_entry& entry) {
    Tally& t = *static_cast<Tally*>(context);
    fuzz_check(entry.area_code.size() <= 3, "index area code width");
    fuzz_check(entry.first_record == t.boards + 1, "first record is the next board");
    fuzz_check(entry.first_record > t.last_first_record, "first records grow");
    t.last_first_record = entry.first_record;
    ++t.areas;
    return true;
}

bool write_board(void* context, const board_record& record) {
    Tally& t = *static_cast<Tally*>(context);
    fuzz_check(record.area_code.size() <= 3 && record.line1.size() <= 79 && record.line2.size() <= 79,
          "record field widths");
    fuzz_check(t.areas > 0, "a board before its index entry");
    ++t.boards;
    fuzz_check(t.boards <= board_list_limit, "board list limit");
    return true;
}

void echo_text(void*, std::string_view) {}
void echo_line_end(void*) {}

struct every_line {
    scan_state* state;
    const scan_sink* sink;
};
bool scan_every_line(void* context, std::string_view line, bool last_line) {
    every_line& e = *static_cast<every_line*>(context);
    return scan_line(*e.state, line, last_line, *e.sink) == scan_status::going;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Tally tally;
    scan_sink sink{&tally, write_area, write_board, echo_text, echo_line_end};
    scan_state state;
    scan_start(state);
    scan_status status =
        scan_bulletin_text(state, std::string_view(reinterpret_cast<const char*>(data), size), sink);
    fuzz_check(status == scan_status::finished || status == scan_status::board_list_full, "scan status");
    fuzz_check(state.board_count == tally.boards && state.area_count == tally.areas, "the totals");

    Tally every_tally;
    scan_sink every_sink{&every_tally, write_area, write_board, echo_text, echo_line_end};
    scan_state every_state;
    scan_start(every_state);
    every_line e{&every_state, &every_sink};
    line_splitter splitter;
    line_splitter_start(splitter, scan_every_line, &e);
    if (line_splitter_feed(splitter, reinterpret_cast<const char*>(data), size))
        line_splitter_finish(splitter);
    fuzz_check(every_state.status == status && every_state.board_count == state.board_count &&
                   every_state.area_count == state.area_count &&
                   every_state.previous_code == state.previous_code,
               "the reader agrees with the scan of every line");
    return 0;
}

#if !defined(ACDOOR_LIBFUZZER)
int main(int argc, char** argv) { return run_fuzz_corpus(argc, argv); }
#endif
