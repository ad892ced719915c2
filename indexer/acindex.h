// acindex: asks for the BLT bulletin and the board list file, scans the bulletin once and writes
// the board list file and the area index "ac.idx", echoing each new area code, then shows totals.
// Both files are written under temporary names and replace the earlier pair only when all went
// well; a failed run shows no totals and leaves the earlier pair as it was.
//
// Exit codes:
//   0  done
//   1  the BLT file cannot be opened: nothing was created, earlier outputs are as they were
//   2  the BLT file could not be read to its end: earlier outputs are as they were; or (before
//      anything is read or written) an option acindex does not know
//   3  an output file cannot be created, written or put in place: earlier outputs are as they
//      were; only a switch that failed halfway and could not be undone leaves ac.idx empty
//      (beside the earlier board list or the new one, never paired with another's list)
//   4  the board list is full (32767 boards): both files hold the first 32767 boards, in agreement
//   5  two of the three names are one file (the BLT file, the board list, ac.idx): nothing created
#pragma once

constexpr int acindex_exit_done = 0;
constexpr int acindex_exit_bulletin_missing = 1;
constexpr int acindex_exit_bulletin_unreadable = 2;
constexpr int acindex_exit_output_failed = 3;
constexpr int acindex_exit_board_list_full = 4;
constexpr int acindex_exit_names_clash = 5;
constexpr int acindex_exit_unknown_option = 2;

// The program's body, run by pc::run_program.
void acindex_main();
