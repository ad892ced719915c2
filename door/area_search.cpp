#include "door/area_search.h"

#include <cstring>
#include <string>

#include "door/banner.h"
#include "door/door_settings.h"
#include "kit/core/fatal_exit.h"
#include "kit/core/kit_state.h"
#include "kit/core/time_limits.h"
#include "kit/io/caller_input.h"
#include "kit/io/caller_output.h"
#include "kit/io/line_editor.h"
#include "kit/io/prompts.h"
#include "kit/services/dos_files.h"
#include "kit/services/time_tools.h"
#include "pc/node_console.h"

area_index_entry area_table[area_table_slots];
counted_string<255> search_key;
bool nonstop = false;
int16_t page_count = 0;

namespace {
constexpr std::string_view area_index_name = "ac.idx";

// The board list the table was loaded with, open from start-up to the end of the run (no_handle
// when it was not there then: each listing opens it by name, as the fallback).
dos_handle board_list = no_handle;

// acindex puts a new pair in place as: ac.idx emptied, board list replaced, new ac.idx. A pair is
// taken as ac.idx, the board list, and ac.idx again: when ac.idx read the same both times, the
// board list opened between belongs to it (or the index is empty and points at nothing). A change
// is a refresh going on, and the pair is taken again at once; an empty index beside a board list
// of boards is the middle of the switch, waited out a little at a time.
constexpr int pair_attempts = 100;
constexpr int32_t switch_wait_ms = 20;
constexpr int32_t switch_wait_limit_ms = 5000;

// What ac.idx held: the bytes of its first 500 entries (all the table keeps).
struct index_image {
    uint8_t bytes[area_table_slots * area_index_entry_size];
    int32_t filled = 0;
};

[[noreturn]] void read_error(dos_handle handle, std::string_view name) {
    dos_close(handle);
    if (handle == board_list) board_list = no_handle;
    counted_string<128> message = "Error reading ";
    message += name;
    fatal_error(message);
}

void show_listing_heading() {
    display_text(colour_white());
    display_line(centre_text(listing_heading, screen_text_width));
}

void show_board(const board_record& board) {
    counted_string<255> dashes = colour_red();
    for (int i = 0; i < screen_text_width; ++i) dashes += '-';
    display_line(dashes);
    counted_string<255> line = colour_cyan();
    line += board.line1.view();
    display_line(line);
    line = colour_cyan();
    line += board.line2.view();
    display_line(line);
}
}  // namespace

namespace {

// Reads ac.idx's first 500 entries into `image`. With `fatal`, a file that cannot be opened or read
// ends the run as ever; without, it answers false.
bool read_area_index(index_image& image, bool fatal) {
    image.filled = 0;
    dos_handle handle = dos_open(area_index_name, 0);
    if (handle == no_handle) {
        if (fatal) cant_open_error();
        return false;
    }
    int32_t& filled = image.filled;
    bool whole = true;
    while (filled < int32_t(sizeof image.bytes)) {
        int32_t got =
            dos_read(handle, image.bytes + filled, uint16_t(sizeof image.bytes - size_t(filled)));
        if (got < 0) {
            whole = false;
            break;
        }
        if (got == 0) break;
        filled += got;
    }
    // A piece of an entry at the end is a file cut short: a failed read, as a file of records
    // reports it.
    if (filled < int32_t(sizeof image.bytes) && filled % int32_t(area_index_entry_size) != 0)
        whole = false;
    if (!whole && fatal) read_error(handle, area_index_name);
    dos_close(handle);
    return whole;
}

void release_board_list() {
    if (board_list != no_handle) dos_close(board_list);
    board_list = no_handle;
}

}  // namespace

void load_area_table() {
    release_board_list();
    index_image image, again;
    int32_t waited_ms = 0;
    for (int attempt = 1;; ++attempt) {
        read_area_index(image, true);
        board_list = dos_open_quietly(board_list_name, 0);
        bool settled = read_area_index(again, false) && again.filled == image.filled &&
                       std::memcmp(again.bytes, image.bytes, size_t(image.filled)) == 0;
        bool switching = settled && image.filled == 0 && board_list != no_handle &&
                         dos_seek(board_list, 0, 2) > 0;
        if ((settled && !switching) || attempt == pair_attempts) break;
        if (switching) {
            if (waited_ms >= switch_wait_limit_ms) break;
            delay_ms(switch_wait_ms);
            waited_ms += switch_wait_ms;
        }
        release_board_list();
    }
    for (auto& slot : area_table) slot = area_index_entry{};
    for (int32_t slot = 0; slot < image.filled / int32_t(area_index_entry_size); ++slot)
        area_table[slot] = decode_area_index_entry(image.bytes + slot * area_index_entry_size);
}

void search_area() {
    nonstop = false;
    page_count = 0;
    search_key.clear();
    if (command_word == "I") command_word = "000";
    if (!(command_word == "000")) {
        pc::node_status_where("area code question");
        clear_screen();
        position_cursor(10, 10);
        counted_string<255> question = colour_green();
        question += "Enter area code to search for ";
        display_text(question);
        read_command();
        get_command();
    }
    if (command_word.empty()) return;
    search_key = command_word;
    pc::node_status_where(search_key.view() == "000"
                              ? std::string("listing of international boards")
                              : "search of area code " + std::string(search_key.view()));
    for (int slot = 1; slot <= area_table_slots; ++slot) {
        const area_index_entry& entry = area_table[slot - 1];
        if (entry.area_code.view() == search_key.view()) {
            list_area_boards(entry.first_record);
            return;
        }
        if (call_ended_abnormally) return;
    }
}

void list_area_boards(int16_t record) {
    // The board list taken with the table, else the file of that name now (and closed after).
    const bool held = board_list != no_handle;
    dos_handle handle = board_list;
    if (held)
        set_dos_name(board_list_name);  // the name its reports give, as an open by name sets it
    else
        handle = dos_open(board_list_name, 0);
    if (handle == no_handle) cant_open_error();
    const counted_string<64> name = current_file_name;
    clear_screen();
    show_listing_heading();

    int32_t file_size = dos_seek(handle, 0, 2);
    if (record < 1 || file_size < 0 ||
        dos_seek_record(handle, uint16_t(record - 1), uint16_t(board_record_size), 0) < 0)
        read_error(handle, name);
    int32_t position = int32_t(record - 1) * int32_t(board_record_size);

    for (;;) {
        uint8_t bytes[board_record_size];
        if (dos_read(handle, bytes, uint16_t(board_record_size)) != int32_t(board_record_size))
            read_error(handle, name);  // past the end of the file, or a record cut short
        position += int32_t(board_record_size);
        board_record board = decode_board_record(bytes);
        if (!(board.area_code.view() == search_key.view())) {
            if (!held) dos_close(handle);
            press_enter();
            return;
        }
        show_board(board);
        if (!nonstop) ++page_count;
        if (page_count >= boards_per_page) {
            show_time_left(true);
            display_text("More: (Enter), (Y)es, (N)o, (NS)Non-stop?  ");
            read_command();
            get_command();
            if (command_word == "N") {
                if (!held) dos_close(handle);
                return;
            }
            if (command_word == "NS") nonstop = true;
            page_count = 0;
            clear_screen();
            show_listing_heading();
        }
        if (position >= file_size) {
            if (!held) dos_close(handle);
            press_enter();
            return;
        }
    }
}
