// Settings from the host environment, the environment a DOS program sees, and what the settings'
// checks share: the refusal of a bad value, decimal numbers, host file names.
#include "pc/settings.h"

#include "pc/host/host_files.h"
#include "pc/host/host_runtime.h"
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

void refuse_setting(std::string_view name, std::string_view value, std::string_view why) {
    std::string line(name);
    line += ": \"";
    line += value;
    line += "\" ";
    line += why;
    line += '\n';
    host::write_stderr(line.data(), line.size());
    host::exit_process(2, false);
}

bool decimal_setting(std::string_view text, uint64_t low, uint64_t high, uint64_t& value) {
    if (text.empty() || text.size() > 18) return false;  // 18 digits cannot overflow
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + uint64_t(c - '0');
    }
    if (number < low || number > high) return false;
    value = number;
    return true;
}

bool names_a_file_to_write(const std::string& path) {
    if (path.empty() || path.back() == '/') return false;
    host::EntryKind kind = host::stat_entry(path).kind;
    if (kind == host::EntryKind::directory) return false;
    if (kind != host::EntryKind::missing) return true;
    size_t slash = path.find_last_of('/');
    std::string directory = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    return host::stat_entry(directory).kind == host::EntryKind::directory;
}

}  // namespace pc
