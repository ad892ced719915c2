// The machine's settings: environment variables (MOS_CONSOLE, MOS_COM1, MOS_DRIVE_C, ...), so that
// BBS software and tests can set them per node. A value a setting does not accept ends the program
// as it starts, before the terminal is touched: one line on standard error that names the setting
// and says what it takes, and exit code 2.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The value of the host environment variable, or `fallback` when it is unset or empty.
std::string setting(std::string_view name, std::string_view fallback = {});

// The environment the DOS program sees: the host's, with COMSPEC filled in when missing.
std::string dos_environment_value(std::string_view name);

// Ends the process over a bad value: `NAME: "VALUE" WHY` on standard error, exit code 2.
[[noreturn]] void refuse_setting(std::string_view name, std::string_view value, std::string_view why);

// `text` is a decimal number from `low` to `high` (digits only, no sign); it is put in `value`.
bool decimal_setting(std::string_view text, uint64_t low, uint64_t high, uint64_t& value);

// `path` names a host file that can be made or written: not a directory, and its directory exists.
bool names_a_file_to_write(const std::string& path);

}  // namespace pc
