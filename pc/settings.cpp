// Settings from the host environment, and the environment a DOS program sees.
#include "pc/settings.h"

#include "pc/host/host_settings.h"

namespace pc {

std::string setting(std::string_view name, std::string_view fallback) {
    std::string value = host::environment_value(name);
    if (value.empty()) return std::string(fallback);
    return value;
}

// DOS always has a COMSPEC; on the host it falls back to SHELL, then to /bin/sh.
std::string dos_environment_value(std::string_view name) {
    std::string value = setting(name);
    if (value.empty() && name == "COMSPEC") value = setting("SHELL", "/bin/sh");
    return value;
}

}  // namespace pc
