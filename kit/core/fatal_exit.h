// The kit's way out when it cannot go on: the error message on the local console and exit code 99.
// PCBoard's files are not written back.
#pragma once
#include <string_view>

#include "kit/services/dos_files.h"

// "Error: " followed by the text (up to 128 characters). Never returns.
[[noreturn]] void fatal_error(std::string_view text);

// fatal_error of "Can't open: " and the name, by default the DOS layer's current file name (the
// file whose open just failed). Never returns.
[[noreturn]] void cant_open_error(std::string_view name = current_file_name);
