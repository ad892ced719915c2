// acindex's run: the two questions, the files, the scan fed from large DOS reads, the totals.
//
// The two outputs are written under temporary names in their own directories and committed, and
// put in place of the earlier pair only when the whole bulletin has been scanned and both are
// whole, each through the machine's file replacement (the same steps as the door kit's
// PCBOARD.SYS): a run that fails leaves the earlier board list and ac.idx as they were, so a
// working door keeps working. An output that is a device (NUL, a character device of the host)
// is written directly under its own name.
//
// The switch from the earlier pair to the new one takes three replacements: ac.idx is emptied,
// the board list replaced, then the new ac.idx put in place. A door takes the two files at
// start-up, one after the other; whenever it does, it finds ac.idx whole and made from the board
// list beside it (the earlier pair, the new pair) or empty, and an empty index points into no board
// list at all. No moment pairs an index with a board list it was not made from.
//
// Sections: state / questions / screen and reports / the scan's sink / outputs in place /
// main sequence.
#include "indexer/acindex.h"

#include "formats/board_record.h"
#include "formats/counted_string.h"
#include "indexer/bulletin_lines.h"
#include "indexer/bulletin_scan.h"
#include "indexer/dos_file.h"
#include "pc/dos.h"
#include "pc/file_replacement.h"
#include "pc/runtime.h"
#include "pc/text_console.h"

namespace {

// --- state -------------------------------------------------------------------------------------

constexpr int black = 0, cyan = 3, light_red = 12, yellow = 14, white = 15;
constexpr std::string_view index_name = "ac.idx";
constexpr size_t read_block_size = 61440;
// The new files while they are written, in the directory of each output; the empty index of the
// switch and the copy of the earlier ac.idx that puts it back when the switch cannot go on, in
// the current directory, beside ac.idx.
constexpr std::string_view board_list_temporary = "acindex.$$b", index_temporary = "acindex.$$i";
constexpr std::string_view empty_index_temporary = "acindex.$$e", index_copy = "acindex.$oi";

counted_string<30> blt_name;         // first answer, "blt1" when empty
counted_string<30> board_list_name;  // second answer, "pcblist.txt" when empty
// The names as reports show them: the answers, or the defaults as the questions show them.
counted_string<30> blt_shown, board_list_shown;
scan_state scan;  // international, other_code_seen, counts ...

// Where an output goes: its own name, or first a temporary name in the same directory that the
// file replacement puts in place at the end.
struct output_place {
    std::string_view shown;            // the name in reports
    dos_name name;                     // the file the door reads
    dos_name temporary;                // written during the scan (unused when direct)
    bool direct = false;               // a device: written under its own name
    bool existed = false;              // a file of that name was there before the run
    pc::file_replacement replacement;  // the temporary's steps (unused when direct)
};

int16_t bulletin = no_handle;  // the BLT file, open for reading during the scan
output_file board_list;        // the board list file
output_file area_index;        // "ac.idx"
output_place board_list_place;
output_place area_index_place;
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
    blt_shown = blt_name;
    if (blt_name.empty()) {
        blt_name = "blt1";
        blt_shown = "BLT1";
    }

    pc::goto_xy(10, 14);
    pc::text_color(cyan);
    pc::write_line("Enter the entire path/file name of the File to be used by the door");
    pc::text_color(white);
    pc::goto_xy(20, 15);
    pc::write_line("PCBLIST.TXT  is the default");
    pc::goto_xy(10, 16);
    pc::text_color(yellow);
    read_answer(board_list_name);
    board_list_shown = board_list_name;
    if (board_list_name.empty()) {
        board_list_name = "pcblist.txt";
        board_list_shown = "PCBLIST.TXT";
    }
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

void show_pair_kept() {
    if (board_list_place.direct)
        show_report("ac.idx is as it was.");
    else if (area_index_place.direct)
        show_report("The board list [", board_list_shown.view(), "] is as it was.");
    else
        show_report("The board list [", board_list_shown.view(), "] and ac.idx are as they were.");
}

// The switch's own files: the empty index, and the copy of the earlier ac.idx.
pc::file_replacement empty_index;
pc::file_replacement earlier_index;
bool earlier_index_copied = false;  // earlier_index holds the whole earlier ac.idx, still open

void drop_output(output_file& file, output_place& place) {
    uint16_t ignored = 0;
    if (file.handle != no_handle) dos_close_file(file.handle, ignored);
    file.handle = no_handle;
    file.replacement = nullptr;
    if (!place.direct) pc::replacement_abandon(place.replacement);
}

// After a failure (the first report stands): the bulletin is closed and the temporary files go,
// so the earlier outputs stay as they were (`pair_kept`; else the report has said what is left).
[[noreturn]] void stop_run(int exit_code, bool pair_kept = true) {
    uint16_t ignored = 0;
    if (bulletin != no_handle) dos_close_file(bulletin, ignored);
    bulletin = no_handle;
    drop_output(area_index, area_index_place);
    drop_output(board_list, board_list_place);
    pc::replacement_abandon(empty_index);
    pc::replacement_abandon(earlier_index);
    if (pair_kept && (!board_list_place.direct || !area_index_place.direct)) show_pair_kept();
    pc::halt(exit_code);
}

[[noreturn]] void stop_on_output_failure() {
    output_file& failed = board_list.failed ? board_list : area_index;
    std::string_view name = &failed == &board_list ? board_list_shown.view() : index_name;
    pc::write_line();
    report_file_failure("Cannot write the file", name, failed.error);
    stop_run(acindex_exit_output_failed);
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

const scan_sink sink = {nullptr, write_area, write_board, echo_text, echo_line_end};

// The bulletin in large blocks, split into lines: memory stays the same for any file.
void scan_bulletin() {
    bulletin_reader reader;
    bulletin_reader_start(reader, scan, sink);
    for (;;) {
        uint16_t error = 0;
        int32_t got = dos_read_bytes(bulletin, read_block, uint16_t(read_block_size), error);
        if (got < 0) {
            pc::write_line();
            report_file_failure("Cannot read the BLT file", blt_shown.view(), error);
            stop_run(acindex_exit_bulletin_unreadable);
        }
        if (got == 0) break;
        if (!bulletin_reader_feed(reader, read_block, size_t(got))) return;
        if (line_splitter_text_ended(reader.splitter)) break;  // a Ctrl-Z: the rest is not text
    }
    bulletin_reader_finish(reader);
}

// --- outputs in place --------------------------------------------------------------------------

// `name` with its last part replaced by `file`: a name in the same directory.
dos_name sibling_name(std::string_view name, std::string_view file) {
    size_t keep = 0;
    for (size_t i = 0; i < name.size(); i++)
        if (name[i] == '\\' || name[i] == '/' || (i == 1 && name[i] == ':')) keep = i + 1;
    counted_string<60> sibling = name.substr(0, keep);
    sibling += file;
    return make_dos_name(sibling.view());
}

// Decides how an output is written. Anything that is not a plain file (a device, a directory) is
// created under its own name as before, which writes a device and refuses a directory. A plain
// file that is read-only is refused as DOS refuses to create over it, before anything is written.
void plan_output(output_place& place, std::string_view name, std::string_view shown,
                 std::string_view temporary) {
    place.shown = shown;
    place.name = make_dos_name(name);
    place.temporary = sibling_name(name, temporary);
    place.direct = false;
    place.existed = false;
    uint8_t attributes = 0;
    uint16_t error = 0;
    if (!dos_find_entry(place.name, attributes, error)) return;  // a new file
    place.existed = true;
    if (attributes & (attribute_system | attribute_directory)) {
        place.direct = true;  // the host's devices, fifos and sockets; directories
        return;
    }
    int16_t probe = dos_open_for_reading(place.name, error);
    if (probe != no_handle) {
        place.direct = dos_is_device(probe);  // NUL, CON, a printer
        dos_close_file(probe, error);
        if (place.direct) return;
    }
    if (attributes & attribute_read_only) {
        report_file_failure("Cannot create the file", shown, pc::dos_access_denied);
        stop_run(acindex_exit_output_failed);
    }
}

void create_output(output_file& file, output_place& place) {
    uint16_t error = 0;
    if (place.direct) {
        file.handle = dos_create_file(place.name, error);
    } else if (pc::replacement_start(place.replacement, place.name.text, place.temporary.text)) {
        file.replacement = &place.replacement;
    } else {
        error = place.replacement.error;
    }
    if (file.handle == no_handle && file.replacement == nullptr) {
        report_file_failure("Cannot create the file", place.shown, error);
        stop_run(acindex_exit_output_failed);
    }
}

// A copy of the earlier ac.idx, written but not yet committed: what puts it back if the board list
// cannot take its place once ac.idx has been emptied. Without an earlier ac.idx there is nothing
// to keep (putting back is then deleting); one that cannot be read is not kept, and a failed switch
// then leaves ac.idx empty.
void copy_earlier_index() {
    earlier_index_copied = false;
    if (!area_index_place.existed) return;
    uint16_t error = 0;
    int16_t from = dos_open_for_reading(area_index_place.name, error);
    if (from == no_handle) return;
    dos_name copy = make_dos_name(index_copy);
    bool whole = pc::replacement_start(earlier_index, area_index_place.name.text, copy.text);
    for (;;) {
        int32_t got =
            whole ? dos_read_bytes(from, read_block, uint16_t(read_block_size), error) : 0;
        if (got <= 0) {
            whole = whole && got == 0;
            break;
        }
        whole = pc::replacement_write(earlier_index, read_block, uint16_t(got));
    }
    dos_close_file(from, error);
    if (whole)
        earlier_index_copied = true;
    else
        pc::replacement_abandon(earlier_index);
}

// Puts the earlier ac.idx back after the empty index took its place; false when it cannot.
bool put_earlier_index_back() {
    if (!area_index_place.existed) {
        uint16_t ignored = 0;
        return dos_delete_file(area_index_place.name, ignored);
    }
    return earlier_index_copied && pc::replacement_commit(earlier_index) &&
           pc::replacement_put_in_place(earlier_index);
}

[[noreturn]] void stop_on_replace_failure(const output_place& place, uint16_t error) {
    pc::write_line();
    report_file_failure("Cannot replace the file", place.shown, error);
    stop_run(acindex_exit_output_failed);
}

// Both files are written and committed: the switch. With one of them a device only the other is
// put in place. Otherwise ac.idx is emptied first, then the board list and then ac.idx take their
// places, so that every pair a door can open meanwhile is one it can trust (see the top of this
// file). A failure before the board list has moved puts the earlier ac.idx back; once it has
// moved, ac.idx can only stay empty.
void put_outputs_in_place() {
    if (board_list_place.direct || area_index_place.direct) {
        output_place& place = board_list_place.direct ? area_index_place : board_list_place;
        if (!place.direct && !pc::replacement_put_in_place(place.replacement))
            stop_on_replace_failure(place, place.replacement.error);
        return;
    }
    copy_earlier_index();
    dos_name empty_name = make_dos_name(empty_index_temporary);
    if (!pc::replacement_start(empty_index, area_index_place.name.text, empty_name.text) ||
        !pc::replacement_commit(empty_index) || !pc::replacement_put_in_place(empty_index))
        stop_on_replace_failure(area_index_place, empty_index.error);
    if (!pc::replacement_put_in_place(board_list_place.replacement)) {
        uint16_t error = board_list_place.replacement.error;
        pc::write_line();
        report_file_failure("Cannot replace the file", board_list_place.shown, error);
        if (put_earlier_index_back()) stop_run(acindex_exit_output_failed);
        if (earlier_index_copied) {
            // Its copy stays for the sysop; everything else of the run goes.
            earlier_index.temporary_made = false;
            show_report("The earlier ac.idx could not be put back: it is [", index_copy,
                        "]. ac.idx is empty: the door finds no area code.");
        } else {
            show_report("ac.idx is empty: the door finds no area code until acindex runs again.");
        }
        stop_run(acindex_exit_output_failed, false);
    }
    if (!pc::replacement_put_in_place(area_index_place.replacement)) {
        pc::write_line();
        report_file_failure("Cannot replace the file", index_name,
                            area_index_place.replacement.error);
        show_report("The board list [", board_list_shown.view(),
                    "] is the new one and ac.idx is empty: the door finds no area code until "
                    "acindex runs again.");
        stop_run(acindex_exit_output_failed, false);
    }
    pc::replacement_abandon(earlier_index);  // the switch is done: the copy goes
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

}  // namespace

void acindex_main() {
    pc::text_console_start();
    scan_start(scan);
    blt_name.clear();
    board_list_name.clear();
    bulletin = no_handle;
    output_start(board_list);
    output_start(area_index);
    board_list_place = output_place();
    area_index_place = output_place();
    empty_index = pc::file_replacement();
    earlier_index = pc::file_replacement();
    earlier_index_copied = false;
    ask_file_names();

    uint16_t error = 0;
    bulletin = dos_open_for_reading(make_dos_name(blt_name.view()), error);
    if (bulletin == no_handle) {
        report_file_failure("Cannot open the BLT file", blt_shown.view(), error);
        show_report("Nothing was written; the board list and ac.idx are as they were.");
        pc::halt(acindex_exit_bulletin_missing);
    }
    // Creating an output under the bulletin's name (or both outputs under one name) would destroy
    // the data being read, so such answers are refused before anything is created.
    if (same_name(board_list_name.view(), blt_name.view()) ||
        same_name(board_list_name.view(), index_name) || same_name(blt_name.view(), index_name)) {
        show_report("The BLT file [", blt_shown.view(), "], the board list [",
                    board_list_shown.view(), "] and ac.idx must be three different files.");
        stop_run(acindex_exit_names_clash);
    }
    plan_output(board_list_place, board_list_name.view(), board_list_shown.view(),
                board_list_temporary);
    plan_output(area_index_place, index_name, index_name, index_temporary);
    create_output(board_list, board_list_place);
    create_output(area_index, area_index_place);

    pc::text_color(light_red);
    pc::write_line("Building Area Code Index........");
    pc::write_line();
    pc::text_color(yellow);
    scan_bulletin();
    if (scan.status == scan_status::output_failed) stop_on_output_failure();

    // Nothing is shown as done before both files are whole and in place.
    uint16_t ignored = 0;
    dos_close_file(bulletin, ignored);
    bulletin = no_handle;
    if (!output_close(area_index) || !output_close(board_list)) stop_on_output_failure();
    put_outputs_in_place();
    show_totals();

    if (scan.status == scan_status::board_list_full) {
        show_report("The board list is full: 32767 boards at most. [", board_list_shown.view(),
                    "] holds the first 32767 boards of [", blt_shown.view(),
                    "]; the rest was not indexed.");
        pc::halt(acindex_exit_board_list_full);
    }
}
