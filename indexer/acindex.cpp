// acindex's run: the two questions, the files, the scan fed from large DOS reads, the totals.
//
// Sections: state / questions / screen and reports / the scan's sink / main sequence.
#include "indexer/acindex.h"

#include "formats/board_record.h"
#include "formats/counted_string.h"
#include "indexer/bulletin_lines.h"
#include "indexer/bulletin_scan.h"
#include "indexer/dos_file.h"
#include "pc/runtime.h"
#include "pc/text_console.h"

namespace {

// --- state -------------------------------------------------------------------------------------

constexpr int black = 0, cyan = 3, light_red = 12, yellow = 14, white = 15;
constexpr std::string_view index_name = "ac.idx";
constexpr size_t read_block_size = 32768;

counted_string<30> blt_name;         // first answer, "blt1" when empty
counted_string<30> board_list_name;  // second answer, "pcblist.txt" when empty
scan_state scan;                     // international, other_code_seen, counts ...

int16_t bulletin = no_handle;      // the BLT file, open for reading during the scan
output_file board_list;            // the board list file
output_file area_index;            // "ac.idx"
char read_block[read_block_size];  // one DOS read of the bulletin

// --- questions ---------------------------------------------------------------------------------

void read_answer(counted_string<30>& answer) {
    answer.length = uint8_t(pc::read_line(answer.text, answer.capacity));
}

void ask_file_names() {
    pc::text_background(black);
    pc::text_color(cyan);
    pc::clear_screen();
    pc::goto_xy(10, 10);
    pc::write_line("Enter the entire path/file name of the BLT file");
    pc::text_color(white);
    pc::goto_xy(20, 11);
    pc::write_line("BLT1  is the default name");
    pc::goto_xy(10, 12);
    pc::text_color(yellow);
    read_answer(blt_name);
    if (blt_name.empty()) blt_name = "blt1";

    pc::goto_xy(10, 14);
    pc::text_color(cyan);
    pc::write_line("Enter the entire path/file name of the File to be used by the door");
    pc::text_color(white);
    pc::goto_xy(20, 15);
    pc::write_line("PCBLIST.TXT  is the default");
    pc::goto_xy(10, 16);
    pc::text_color(yellow);
    read_answer(board_list_name);
    if (board_list_name.empty()) board_list_name = "pcblist.txt";
    pc::clear_screen();
}

// --- screen and reports ------------------------------------------------------------------------

counted_string<6> right_aligned(int16_t n) {
    char digits[6];
    int i = 6;
    int v = n < 0 ? -int(n) : n;
    do {
        digits[--i] = char('0' + v % 10);
        v /= 10;
    } while (v != 0 && i > 0);
    if (n < 0 && i > 0) digits[--i] = '-';
    while (i > 0) digits[--i] = ' ';
    return std::string_view(digits, 6);
}

counted_string<5> decimal(uint16_t n) {
    char digits[5];
    int i = 5;
    do {
        digits[--i] = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return std::string_view(digits + i, size_t(5 - i));
}

void show_totals() {
    pc::write_line();  // closes the last line of echoed codes
    pc::text_color(white);
    pc::write_line();
    pc::write_line();
    pc::write_text("Total number of Area codes processed  ");
    pc::write_text(right_aligned(scan.area_count).view());
    pc::write_line();
    pc::write_line();
    pc::text_color(cyan);
    pc::write_text("Total number of PCBoard Bulletin Board records processed  ");
    pc::write_text(right_aligned(scan.board_count).view());
    pc::write_line();
    pc::text_color(white);
}

void show_report(std::string_view a, std::string_view b = {}, std::string_view c = {},
                 std::string_view d = {}, std::string_view e = {}) {
    pc::text_color(light_red);
    pc::write_text(a);
    pc::write_text(b);
    pc::write_text(c);
    pc::write_text(d);
    pc::write_line(e);
    pc::text_color(white);
}

// "<what> [<name>]: <error>."
void report_file_failure(std::string_view what, std::string_view name, uint16_t error) {
    counted_string<40> why = dos_error_text(error);
    if (error != disk_full_error) {
        why += " (DOS error ";
        why += decimal(error).view();
        why += ")";
    }
    show_report(what, " [", name, "]: ", why.view());
}

// Writes what the outputs still hold and closes them, after a failure (the first report stands).
void close_after_failure() {
    uint16_t ignored = 0;
    if (bulletin != no_handle) dos_close_file(bulletin, ignored);
    bulletin = no_handle;
    output_close(area_index);
    output_close(board_list);
}

[[noreturn]] void stop_on_output_failure() {
    output_file& failed = board_list.failed ? board_list : area_index;
    std::string_view name = &failed == &board_list ? board_list_name.view() : index_name;
    pc::write_line();
    report_file_failure("Cannot write the file", name, failed.error);
    close_after_failure();
    pc::halt(acindex_exit_output_failed);
}

// --- the scan's sink ---------------------------------------------------------------------------

bool write_area(void*, const area_index_entry& entry) {
    uint8_t bytes[area_index_entry_size];
    encode_area_index_entry(entry, bytes);
    return output_put(area_index, bytes, sizeof bytes);
}

bool write_board(void*, const board_record& record) {
    uint8_t bytes[board_record_size];
    encode_board_record(record, bytes);
    return output_put(board_list, bytes, sizeof bytes);
}

void echo_text(void*, std::string_view text) {
    pc::write_text(text);
}
void echo_line_end(void*) {
    pc::write_line();
}

bool scan_one_line(void*, std::string_view line, bool last_line) {
    static const scan_sink sink = {nullptr, write_area, write_board, echo_text, echo_line_end};
    return scan_line(scan, line, last_line, sink) == scan_status::going;
}

// The bulletin in blocks of 32 KiB, split into lines: memory stays the same for any file.
void scan_bulletin() {
    line_splitter splitter;
    line_splitter_start(splitter, scan_one_line, nullptr);
    for (;;) {
        uint16_t error = 0;
        int32_t got = dos_read_bytes(bulletin, read_block, uint16_t(read_block_size), error);
        if (got < 0) {
            pc::write_line();
            report_file_failure("Cannot read the BLT file", blt_name.view(), error);
            close_after_failure();
            pc::halt(acindex_exit_bulletin_unreadable);
        }
        if (got == 0) break;
        if (!line_splitter_feed(splitter, read_block, size_t(got))) return;
    }
    line_splitter_finish(splitter);
}

// --- main sequence -----------------------------------------------------------------------------

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? char(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? char(b[i] - 32) : b[i];
        if (x == '/') x = '\\';
        if (y == '/') y = '\\';
        if (x != y) return false;
    }
    return true;
}

void create_output(output_file& file, std::string_view name) {
    uint16_t error = 0;
    file.handle = dos_create_file(make_dos_name(name), error);
    if (file.handle == no_handle) {
        report_file_failure("Cannot create the file", name, error);
        close_after_failure();
        pc::halt(acindex_exit_output_failed);
    }
}

}  // namespace

void acindex_main() {
    pc::text_console_start();
    scan_start(scan);
    blt_name.clear();
    board_list_name.clear();
    bulletin = no_handle;
    output_start(board_list);
    output_start(area_index);
    ask_file_names();

    uint16_t error = 0;
    bulletin = dos_open_for_reading(make_dos_name(blt_name.view()), error);
    if (bulletin == no_handle) {
        report_file_failure("Cannot open the BLT file", blt_name.view(), error);
        show_report("Nothing was written; the board list and ac.idx are as they were.");
        pc::halt(acindex_exit_bulletin_missing);
    }
    // Creating an output under the bulletin's name (or both outputs under one name) would destroy
    // the data being read, so such answers are refused before anything is created.
    if (same_name(board_list_name.view(), blt_name.view()) ||
        same_name(board_list_name.view(), index_name) || same_name(blt_name.view(), index_name)) {
        show_report("The BLT file [", blt_name.view(), "], the board list [",
                    board_list_name.view(), "] and ac.idx must be three different files.");
        close_after_failure();
        pc::halt(acindex_exit_names_clash);
    }
    create_output(board_list, board_list_name.view());
    create_output(area_index, index_name);

    pc::text_color(light_red);
    pc::write_line("Building Area Code Index........");
    pc::write_line();
    pc::text_color(yellow);
    scan_bulletin();
    if (scan.status == scan_status::output_failed) stop_on_output_failure();
    show_totals();

    uint16_t ignored = 0;
    dos_close_file(bulletin, ignored);
    bulletin = no_handle;
    if (!output_close(area_index) || !output_close(board_list)) stop_on_output_failure();

    if (scan.status == scan_status::board_list_full) {
        show_report("The board list is full: 32767 boards at most. [", board_list_name.view(),
                    "] holds the first 32767 boards of [", blt_name.view(),
                    "]; the rest was not indexed.");
        pc::halt(acindex_exit_board_list_full);
    }
}
