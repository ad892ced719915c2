// The machine's settings: environment variables (MOS_CONSOLE, MOS_COM1, MOS_DRIVE_C, ...), so that
// BBS software and tests can set them per node.
#pragma once
#include <string>
#include <string_view>

namespace pc {

// The value of the host environment variable, or `fallback` when it is unset or empty.
std::string setting(std::string_view name, std::string_view fallback = {});

// The environment the DOS program sees: the host's, with COMSPEC filled in when missing.
std::string dos_environment_value(std::string_view name);

}  // namespace pc
