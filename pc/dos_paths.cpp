// DOS names on the host: drive letters, current directories, devices, case-insensitive names.
//
// Sections: drive table / devices / resolving a name / 0Eh 19h 3Bh 47h / start.
//
// Every letter A: to Z: is a drive; MOS_DRIVE_x names the host directory it stands for (the host
// root "/" when unset). '\' and '/' both separate components, so host paths a sysop types
// ("/home/sysop/blt1", "./x") keep working: a leading separator is the root of the drive, which
// by default is the host root. ".." at the root stays at the root, as on DOS.
//
// PCBoard writes its names in upper case while the host's files may be in any case: each
// existing component is found case-insensitively (an exact match wins). A name that does not
// exist yet keeps the case it was given.
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/dos_services.h"
#include "pc/host/host_files.h"
#include "pc/settings.h"

namespace pc::dos {

namespace {

// --- drive table ---------------------------------------------------------------------------------

constexpr int drive_count = 26;
constexpr size_t longest_name = 255;    // bytes of a name read up to its zero byte
constexpr size_t directory_field = 64;  // 47h's buffer: the path and its zero byte

struct Drive {
    std::string root;                    // host directory, no trailing '/'; "" is the host root
    std::vector<std::string> directory;  // current directory below the root, host's case
};
Drive drives[drive_count];  // set by paths_start from MOS_DRIVE_x, directories changed by 3Bh
int current = 2;            // current drive, 0 A:; C: unless the host's directory says otherwise

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

std::string join_host(const std::string& root, const std::vector<std::string>& parts, size_t n) {
    std::string path = root;
    for (size_t i = 0; i < n; ++i) path += "/" + parts[i];
    return path.empty() ? "/" : path;
}

// --- devices
// ---------------------------------------------------------------------------------------

struct DeviceName {
    const char* name;
    Device device;
};
constexpr DeviceName device_names[] = {
    {"NUL", Device::nul},   {"CON", Device::con},   {"PRN", Device::lpt1},
    {"LPT1", Device::lpt1}, {"LPT2", Device::lpt2}, {"LPT3", Device::lpt3},
};
static_assert(sizeof(device_names) / sizeof(device_names[0]) == 6);

// DOS finds its devices in every directory, whatever the extension ("NUL.TXT", "C:\X\nul",
// "LPT1:").
Device device_of(const std::string& component) {
    std::string base = component.substr(0, component.find('.'));
    if (!base.empty() && base.back() == ':') base.pop_back();
    for (const DeviceName& d : device_names)
        if (same_name(base, d.name)) return d.device;
    return Device::none;
}

// The host's name for `name` inside directory `dir`: exact when it exists, else the first entry
// that matches without regard to case; empty when there is none.
std::string find_entry(const std::string& dir, const std::string& name) {
    std::string exact = (dir == "/" ? "" : dir) + "/" + name;
    if (host::stat_entry(exact).kind != host::EntryKind::missing) return name;
    std::vector<std::string> names;
    uint16_t error = 0;
    if (!host::list_directory(dir, names, error)) return {};
    std::string best;
    for (const std::string& entry : names)
        if (same_name(entry, name) && (best.empty() || entry < best)) best = entry;
    return best;
}

// Resolved components below the drive's root, for 3Bh.
struct Walk {
    ResolvedPath path;
    std::vector<std::string> parts;
};

Walk walk(const char* name) {
    Walk w;
    std::string text;
    if (name != nullptr)
        for (size_t i = 0; i < longest_name && name[i] != '\0'; ++i) text += name[i];
    if (text.empty()) {
        w.path.error = dos_file_not_found;
        return w;
    }
    size_t at = 0;
    w.path.drive = current;
    if (text.size() >= 2 && text[1] == ':' && upper(text[0]) >= 'A' && upper(text[0]) <= 'Z') {
        w.path.drive = upper(text[0]) - 'A';
        at = 2;
    }
    const Drive& drive = drives[w.path.drive];
    if (at < text.size() && (text[at] == '\\' || text[at] == '/')) {
        w.parts.clear();
    } else {
        w.parts = drive.directory;
    }
    std::vector<std::string> given;
    std::string component;
    for (size_t i = at; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\\' || text[i] == '/') {
            if (!component.empty()) given.push_back(component);
            component.clear();
        } else {
            component += text[i];
        }
    }
    for (const std::string& c : given) {
        if (c == ".") continue;
        if (c == "..") {
            if (!w.parts.empty()) w.parts.pop_back();
            continue;
        }
        w.parts.push_back(c);
    }
    if (!given.empty() && given.back() != "." && given.back() != "..") {
        w.path.device = device_of(given.back());
        if (w.path.device != Device::none) {
            w.path.dos_name = device_name(w.path.device);
            return w;
        }
    }
    // Case-insensitive resolution, component by component; every directory on the way must be
    // there.
    for (size_t i = 0; i < w.parts.size(); ++i) {
        std::string dir = join_host(drive.root, w.parts, i);
        std::string found = find_entry(dir, w.parts[i]);
        bool last = i + 1 == w.parts.size();
        if (!found.empty()) w.parts[i] = found;
        if (!last) {
            if (found.empty() || host::stat_entry(join_host(drive.root, w.parts, i + 1)).kind !=
                                     host::EntryKind::directory) {
                w.path.error = dos_path_not_found;
                return w;
            }
        }
    }
    w.path.at_root = w.parts.empty();
    w.path.host = join_host(drive.root, w.parts, w.parts.size());
    w.path.dos_name = w.parts.empty() ? std::string() : w.parts.back();
    return w;
}

std::string dos_form(const std::vector<std::string>& parts) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += '\\';
        text += parts[i];
    }
    return text;
}

}  // namespace

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

const char* device_name(Device device) {
    switch (device) {
        case Device::nul:
            return "NUL";
        case Device::con:
            return "CON";
        case Device::lpt1:
            return "LPT1";
        case Device::lpt2:
            return "LPT2";
        case Device::lpt3:
            return "LPT3";
        case Device::none:
            break;
    }
    return "";
}

std::string lpt_file(Device printer) {
    switch (printer) {
        case Device::lpt1:
            return setting("MOS_LPT1");
        case Device::lpt2:
            return setting("MOS_LPT2");
        case Device::lpt3:
            return setting("MOS_LPT3");
        default:
            return {};
    }
}

ResolvedPath resolve(const char* name) {
    return walk(name).path;
}

int current_drive() {
    return current;
}

std::string host_directory_of(int drive) {
    const Drive& d = drives[drive];
    return join_host(d.root, d.directory, d.directory.size());
}

// --- 0Eh 19h 3Bh 47h
// -------------------------------------------------------------------------------

// 0Eh: DL the drive (0 A:); AL comes back as the number of drive letters.
void select_drive(Regs& r) {
    if (r.dl() < drive_count) current = r.dl();
    r.set_al(drive_count);
    succeed(r);
}

void get_drive(Regs& r) {
    r.set_al(uint8_t(current));
    succeed(r);
}

// 3Bh: DS:DX the new directory; with a drive letter it changes that drive's directory, not the
// current drive.
void change_directory(Regs& r) {
    Walk w = walk(static_cast<const char*>(r.ds_dx));
    if (w.path.error != 0 || w.path.device != Device::none ||
        host::stat_entry(w.path.host).kind != host::EntryKind::directory) {
        fail(r, dos_path_not_found);
        return;
    }
    drives[w.path.drive].directory = w.parts;
    succeed(r);
}

// 47h: DL the drive (0 current, 1 A:); the buffer (DS:SI on the PC) is the one Regs::ds_dx stands
// for and receives "PCB\WORK": no drive, no leading backslash, 64 bytes at most with the zero.
// A host directory too deep for that field fails with error 3 and leaves an empty text, rather
// than overrunning the caller's buffer or handing back a cut path.
void get_directory(Regs& r) {
    int drive = r.dl() == 0 ? current : r.dl() - 1;
    if (drive < 0 || drive >= drive_count) {
        fail(r, dos_invalid_drive);
        return;
    }
    char* out = static_cast<char*>(r.ds_dx);
    std::string text = dos_form(drives[drive].directory);
    if (text.size() + 1 > directory_field) {
        if (out != nullptr) out[0] = '\0';
        fail(r, dos_path_not_found);
        return;
    }
    if (out != nullptr) {
        for (size_t i = 0; i < text.size(); ++i) out[i] = text[i];
        out[text.size()] = '\0';
    }
    r.ax = 0x0100;  // what MS-DOS leaves in AX on success
    succeed(r);
}

// --- start ---------------------------------------------------------------------------------------

// The current drive and directory come from the host's working directory: C: when it lies under
// C:'s directory, else the drive whose directory holds it most closely (unset drives stand for
// the host root, so some drive always does).
// A drive's directory must be there, and a printer's file must be one that can be made.
void paths_start() {
    std::string cwd = host::canonical_path(host::working_directory());
    for (int d = 0; d < drive_count; ++d) {
        std::string name = "MOS_DRIVE_";
        name += char('A' + d);
        std::string root = setting(name, "/");
        if (root.front() != '/') root = cwd + "/" + root;
        root = host::canonical_path(root);
        if (host::stat_entry(root).kind != host::EntryKind::directory)
            refuse_setting(name, setting(name), "is not a directory");
        while (!root.empty() && root.back() == '/') root.pop_back();
        drives[d].root = root;
        drives[d].directory.clear();
    }
    auto holds = [&](int d) {
        const std::string& root = drives[d].root;
        return cwd.compare(0, root.size(), root) == 0 &&
               (cwd.size() == root.size() || cwd[root.size()] == '/');
    };
    int chosen = -1;
    if (holds(2)) {
        chosen = 2;
    } else {
        for (int k = 0; k < drive_count; ++k) {
            int d = (k + 2) % drive_count;  // C: .. Z:, then A: and B:
            if (holds(d) && (chosen < 0 || drives[d].root.size() > drives[chosen].root.size()))
                chosen = d;
        }
    }
    for (const char* printer : {"MOS_LPT1", "MOS_LPT2", "MOS_LPT3"}) {
        std::string file = setting(printer);
        if (!file.empty() && !names_a_file_to_write(file))
            refuse_setting(printer, file, "is not a file in a directory that is there");
    }
    current = chosen < 0 ? 2 : chosen;
    if (chosen < 0) return;
    std::string below = cwd.substr(drives[chosen].root.size());
    std::string part;
    for (size_t i = 0; i <= below.size(); ++i) {
        if (i == below.size() || below[i] == '/') {
            if (!part.empty()) drives[chosen].directory.push_back(part);
            part.clear();
        } else {
            part += below[i];
        }
    }
}

}  // namespace pc::dos
