// BLT bulletin bytes through acindex's scan, from memory. Whatever the bytes, the records and index
// entries that come out must be what the door can read: area codes of at most 3 characters, lines
// of at most 79, index entries whose first records grow strictly and point at the record about to
// be written, never more than 32767 boards.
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
    return 0;
}

#if !defined(ACDOOR_LIBFUZZER)
int main(int argc, char** argv) { return run_fuzz_corpus(argc, argv); }
#endif
