// The door settings file named by the first command-line argument: six CR LF lines, of which the
// door keeps line 2 (the listing heading) and line 6 (the board list file's name).
#pragma once
#include "formats/counted_string.h"

constexpr int door_settings_lines = 6;

// All six lines as read (a missing line is empty, a longer line keeps its first 255 characters).
extern counted_string<255> door_settings_line[door_settings_lines];
extern counted_string<255> listing_heading;  // line 2: centred over every page of a listing
extern counted_string<255> board_list_name;  // line 6: the board list file, with any path

// Reads lines 1 to 6 of config_file_name; ends through the fatal exit when the file cannot be
// opened or read.
void read_door_settings();
