// The area-code search: the area table loaded from "ac.idx" at start-up, the search behind the
// main menu's S and I, and the paged listing of one area's boards from the board list file.
#pragma once
#include <cstdint>

#include "formats/board_record.h"
#include "formats/counted_string.h"

constexpr int area_table_slots = 500;
constexpr int boards_per_page = 7;

// Slot n (1..500) is area_table[n - 1]; slots the index does not fill hold an empty code and 0.
extern area_index_entry area_table[area_table_slots];
extern counted_string<255> search_key;  // the area code being listed
extern bool nonstop;                    // the caller answered NS at the listing's More prompt
extern int16_t page_count;              // boards shown since the listing's last pause

// Reads "ac.idx" of the current directory into the table (entries after the 500th are ignored);
// ends through the fatal exit when it cannot be opened or read. The board list file is taken
// with it and stays open for the run, so that every listing reads the board list the table was
// made from, even while acindex puts a new pair in place; a board list that is not there yet is
// looked for again at each listing.
void load_area_table();
// The menu's choice "S" (asks for the code) or "I" (the international boards, "000") in
// command_word; leaves in command_word what the caller typed last.
void search_area();
// Lists the boards of search_key from the 1-based board record `record` on, from the board list
// taken with the table, else from the file named by board_list_name (closed at the end).
void list_area_boards(int16_t record);
