// The kit's way out when it cannot go on: "$door.err", the message to the caller and the caller
// log, the heading on the local console, a 15-second pause for the sysop and exit code 99.
// PCBoard's files are not written back. Also the exit hook that turns a run-time error into that
// exit, and the Ctrl-Break handler that makes Ctrl-C harmless.
#pragma once
#include <string_view>

#include "kit/services/dos_files.h"
#include "pc/runtime.h"

// The version text in the heading of "$door.err".
constexpr std::string_view kit_version_text = "3.0 of 06-02-89";

// Two bells and a line end on the local console, then fatal_exit of "Error: " and the text (up to
// 128 characters). Never returns.
[[noreturn]] void fatal_error(std::string_view text);

// fatal_error of "Can't open: " and the name, by default the DOS layer's current file name (the
// file whose open just failed). Never returns.
[[noreturn]] void cant_open_error(std::string_view name = current_file_name);

// The common end, message up to 255 characters: a line end to the caller, the port released, the
// two lines appended to "$door.err" (date, time, program name and kit version; a space and the
// message), the heading on the local console, log_line of the message, "Fatal Error!  Returning
// to system..." unless the caller is at the node's own keyboard, the debug log closed, the pause
// that a local key ends (the key stays waiting; without a local console, or once the host has
// signalled a hang-up, there is no pause), exit code 99. Never returns.
[[noreturn]] void fatal_exit(std::string_view message);

// The exit hook that start-up puts in front of the one installed before it, saving that one in
// previous_exit_proc: it hands the chain back to previous_exit_proc, and when the program is
// ending through a run-time error (error_addr set) it clears the address and ends through
// fatal_exit with "Runtime error: " N " PC=" SSSS ":" OOOO.
extern pc::ExitProc previous_exit_proc;
void runtime_error_exit();

// The Ctrl-Break (Ctrl-C) handler for vector 23h: returns at once, so a break does nothing.
void ignore_break();
