// The PCBOARD.DAT reader: PCBoard's configuration, one value per line, each known only by its
// line number, read once at start-up into pcboard_setup (pcboard_setup.h). Lines are taken
// strictly in order through a text stream with an 8704-byte buffer of DOS memory.
#pragma once
#include <string_view>

// Reads system_dir\PCBOARD.DAT into pcboard_setup, appends the node number to the caller-log
// path on a network, and sets seven_bit_link from PCBOARD.SYS's graphics code. Ends the program
// ("Can't open: " and the path, exit code 99) when the file cannot be opened. A first line
// without "14" at positions 21 and 22 only warns; lines the file lacks read as the single
// character code 26; a file that ends before line 52 leaves the port at COM1.
void read_pcboard_dat();
// The same without the end: false when the file cannot be opened (pcboard_setup as it was).
bool read_pcboard_dat_if_there();

// The same reading over bytes in memory (at most 65535), without a file: for tests and fuzzing.
void parse_pcboard_dat(std::string_view bytes);
