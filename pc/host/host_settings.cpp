// The host's environment variables.
#include "pc/host/host_settings.h"

#include <cstdlib>

namespace pc::host {

std::string environment_value(std::string_view name) {
    // getenv needs a terminating NUL, which a string_view does not promise.
    std::string key(name);
    const char* value = std::getenv(key.c_str());
    // Copied because a later setenv may invalidate the pointer; a set but empty variable reads as
    // unset.
    return value != nullptr ? std::string(value) : std::string();
}

// The final 1 makes setenv replace an existing value.
void set_environment_value(std::string_view name, std::string_view value) {
    ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

}  // namespace pc::host
