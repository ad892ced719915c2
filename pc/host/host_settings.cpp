// Settings from the host environment, and the environment a DOS program sees.
#include <cstdlib>

#include "pc/settings.h"

namespace pc {

std::string setting(std::string_view name, std::string_view fallback) {
    std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr || *value == '\0') return std::string(fallback);
    return value;
}

// DOS always has a COMSPEC; on the host it falls back to SHELL, then to /bin/sh.
std::string dos_environment_value(std::string_view name) {
    std::string value = setting(name);
    if (value.empty() && name == "COMSPEC") value = setting("SHELL", "/bin/sh");
    return value;
}

}  // namespace pc
