// The door's own file names (result, scratch and mail files, the debug log), offered to display
// files as macro values, and the copy and move of a file that the log-off summary uses to turn
// EVENT.SYS into EVENT.BAT.
#pragma once
#include <string_view>

#include "formats/counted_string.h"

// --- Door file names (make_door_file_names, once at start-up) ----------------------------------

extern counted_string<50> result_file_path;   // door_work_dir joined with "$DOOR.RES"
extern counted_string<50> scratch_file_name;  // scratch_name_prefix, file_number, archive_extension
extern counted_string<50> mail_file_name;     // mail_name_prefix, file_number, archive_extension
extern counted_string<50> debug_log_name;     // "DEBUG", the node number on a network, ".OUT"

// The parts of those names a door may set before start-up; this door leaves all three empty.
extern counted_string<50> door_work_dir;
extern counted_string<50> scratch_name_prefix;
extern counted_string<50> mail_name_prefix;

// Builds the four names; runs after PCBOARD.DAT and the user record have been read.
void make_door_file_names();

// --- Copy and move ------------------------------------------------------------------------------

// Copies `from` to `to` (paths up to 64 characters) in 61440-byte blocks of DOS memory. A source
// that cannot be opened or a target that cannot be created: nothing happens. A target that could
// not take every byte (full disk) is deleted and "Sorry, no disk space for " and its path is shown
// and logged. A failed read ends the copy: no byte that was not read is written, and the partial
// target is deleted.
// True when the whole file was copied.
bool copy_file(std::string_view from, std::string_view to);

// DOS rename (56h) of `from` to `to`, without a report line: false when DOS refused (another
// drive, `to` exists, `from` missing).
bool rename_file(std::string_view from, std::string_view to);

// Renames `from` to `to` and renews the time stamp of the renamed file; when DOS cannot rename
// (another drive, or `to` exists), copies and deletes `from`.
void move_file(std::string_view from, std::string_view to);
