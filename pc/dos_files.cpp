// The DOS handle table and the file functions of int 21h.
//
// Sections: handle table / create, open, close / read, write, seek / delete, rename, commit, find first /
// device information, record locks / start and stop.
//
// Handles 0-2 are CON (reads come from the host's stdin, writes go to the CON device), 3 is AUX
// and 4 PRN, as DOS sets them up; files and devices opened later take the lowest free handle, up
// to dos_handle_limit. The sharing mode of 3Dh is checked for a valid value and not enforced
// between this process's handles; the nodes keep out of each other's way with the record locks
// of 5Ch, which are real host locks.
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "pc/console_device.h"
#include "pc/dos.h"
#include "pc/dos_services.h"
#include "pc/host/host_clock.h"
#include "pc/host/host_errors.h"
#include "pc/host/host_files.h"

namespace pc::dos {

// The host's failures reach the program as they are: each is numbered as DOS numbers it.
static_assert(host::error_invalid_function == dos_invalid_function);
static_assert(host::error_file_not_found == dos_file_not_found);
static_assert(host::error_path_not_found == dos_path_not_found);
static_assert(host::error_too_many_open_files == dos_too_many_open_files);
static_assert(host::error_access_denied == dos_access_denied);
static_assert(host::error_invalid_handle == dos_invalid_handle);
static_assert(host::error_not_enough_memory == dos_not_enough_memory);
static_assert(host::error_not_same_device == dos_not_same_device);
static_assert(host::error_write_fault == dos_write_fault);
static_assert(host::error_read_fault == dos_read_fault);
static_assert(host::error_sharing_violation == dos_sharing_violation);
static_assert(host::error_lock_violation == dos_lock_violation);

namespace {

// --- handle table --------------------------------------------------------------------------------

enum class Kind : uint8_t { free, con, aux, nul, printer, file };

struct LockedRegion {
    uint32_t offset, length;
};
constexpr int lock_limit = 8;  // regions one handle may hold; more is error 36, as SHARE says

struct Handle {
    Kind kind = Kind::free;
    int fd = -1;           // host descriptor of a file or printer; -1 for the other devices
    uint8_t access = 2;    // 0 read, 1 write, 2 both, from 3Dh's AL (3Ch: both)
    uint8_t drive = 2;     // drive of a file, for 44h
    bool written = false;  // a write went through since the open (44h bit 6 clear)
    LockedRegion locks[lock_limit] = {};  // 5Ch regions this handle holds, the first lock_count
    int lock_count = 0;
};
// Plain data only, so that closing everything at stop (also on a fatal signal's path) frees
// no memory.
static_assert(std::is_trivially_destructible_v<Handle>);
Handle handles[dos_handle_limit];  // the table: set by files_start, 3Ch/3Dh, 3Eh

// The disk transfer area that find first fills: 1Ah points it elsewhere.
uint8_t default_dta[128];
uint8_t* dta = default_dta;

// File attributes as DOS keeps them.
constexpr uint8_t attr_read_only = 0x01, attr_hidden = 0x02, attr_system = 0x04,
                  attr_directory = 0x10, attr_archive = 0x20;

Handle* handle_of(Regs& r) {
    if (r.bx >= dos_handle_limit || handles[r.bx].kind == Kind::free) {
        fail(r, dos_invalid_handle);
        return nullptr;
    }
    return &handles[r.bx];
}

void release(Handle& h) {
    if (h.fd >= 0) host::close_file(h.fd);  // its record locks go with it
    h = Handle();
}

int free_slot() {
    for (int i = 0; i < dos_handle_limit; ++i)
        if (handles[i].kind == Kind::free) return i;
    return -1;
}

// --- create, open, close -------------------------------------------------------------------------

// A device named in 3Ch or 3Dh: NUL and CON always open; a printer only when MOS_LPTn names the
// file it appends to. Without one the printer is absent and the open fails with error 2, as
// find first does not see it either.
bool open_device(Regs& r, Device device, uint8_t access, Handle& h) {
    h.access = access;
    if (device == Device::nul) {
        h.kind = Kind::nul;
    } else if (device == Device::con) {
        h.kind = Kind::con;
    } else {
        std::string file = lpt_file(device);
        if (file.empty()) {
            fail(r, dos_file_not_found);
            return false;
        }
        uint16_t error = 0;
        h.fd = host::open_append(file, error);
        if (h.fd < 0) {
            fail(r, error);
            return false;
        }
        h.kind = Kind::printer;
    }
    return true;
}

void give_handle(Regs& r, int slot, const Handle& h) {
    handles[slot] = h;
    r.ax = uint16_t(slot);
    succeed(r);
}

}  // namespace

void set_dta(Regs& r) {
    dta = r.ds_dx != nullptr ? static_cast<uint8_t*>(r.ds_dx) : default_dta;
    succeed(r);
}

// 3Ch: CX the attributes; an existing file is emptied. The read-only attribute gives a file the
// host will not let anyone write again, while this handle still may.
void create_file(Regs& r) {
    int slot = free_slot();
    if (slot < 0) return fail(r, dos_too_many_open_files);
    if (r.cx & (attr_directory | 0x08)) return fail(r, dos_access_denied);
    ResolvedPath path = resolve(static_cast<const char*>(r.ds_dx));
    if (path.error != 0)
        return fail(r,
                    path.error == dos_file_not_found ? uint16_t(dos_path_not_found) : path.error);
    Handle h;
    if (path.device != Device::none) {
        if (open_device(r, path.device, 2, h)) give_handle(r, slot, h);
        return;
    }
    if (path.at_root) return fail(r, dos_access_denied);
    uint16_t error = 0;
    h.fd = host::create_file(path.host, (r.cx & attr_read_only) != 0, error);
    if (h.fd < 0) return fail(r, error);
    h.kind = Kind::file;
    h.drive = uint8_t(path.drive);
    give_handle(r, slot, h);
}

// 5Ah: DS:DX a directory (a path ending in a backslash, or empty for the current directory) with
// room for 13 more bytes, CX the attribute. A file of a name nobody has is made there and opened
// for reading and writing, and its name (eight hex digits) is appended to the path. DOS takes the
// digits from the clock; here they come from the host's clock and a count, and a name that is
// taken meanwhile (another program made it) is passed over, so that programs that ask at one
// moment never share a file.
void create_unique_file(Regs& r) {
    int slot = free_slot();
    if (slot < 0) return fail(r, dos_too_many_open_files);
    if (r.cx & (attr_directory | 0x08)) return fail(r, dos_access_denied);
    char* directory = static_cast<char*>(r.ds_dx);
    if (directory == nullptr) return fail(r, dos_path_not_found);
    size_t length = strnlen(directory, 64);
    static uint32_t count = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t now = host::monotonic_ns();
        char name[9];
        std::snprintf(name, sizeof name, "%08X", uint32_t(now ^ (now >> 32)) + 0x9E3779B9u * ++count);
        std::string candidate(directory, length);
        if (!candidate.empty() && candidate.back() != '\\' && candidate.back() != ':') candidate += '\\';
        candidate += name;
        ResolvedPath path = resolve(candidate.c_str());
        if (path.error != 0)
            return fail(r, path.error == dos_file_not_found ? uint16_t(dos_path_not_found) : path.error);
        if (path.device != Device::none || path.at_root) return fail(r, dos_access_denied);
        bool taken = false;
        uint16_t error = 0;
        int fd = host::create_new_file(path.host, (r.cx & attr_read_only) != 0, taken, error);
        if (fd < 0 && taken) continue;
        if (fd < 0) return fail(r, error);
        // What the path lacked (a backslash, then the name) and the zero byte.
        std::memcpy(directory + length, candidate.c_str() + length, candidate.size() - length + 1);
        Handle h;
        h.fd = fd;
        h.kind = Kind::file;
        h.drive = uint8_t(path.drive);
        give_handle(r, slot, h);
        return;
    }
    fail(r, dos_access_denied);
}

// 3Dh: AL = sharing mode (bits 4-6) + access (bits 0-2). Access 3 and up, or a sharing mode
// above 4 (deny none), is error 12 as on DOS.
void open_file(Regs& r) {
    uint8_t access = r.al() & 0x07, sharing = (r.al() >> 4) & 0x07;
    if (access > 2 || sharing > 4) return fail(r, dos_invalid_access);
    int slot = free_slot();
    if (slot < 0) return fail(r, dos_too_many_open_files);
    ResolvedPath path = resolve(static_cast<const char*>(r.ds_dx));
    if (path.error != 0) return fail(r, path.error);
    Handle h;
    if (path.device != Device::none) {
        if (open_device(r, path.device, access, h)) give_handle(r, slot, h);
        return;
    }
    if (path.at_root) return fail(r, dos_access_denied);
    uint16_t error = 0;
    h.fd = host::open_file(path.host, access, error);
    if (h.fd < 0) return fail(r, error);
    h.kind = Kind::file;
    h.access = access;
    h.drive = uint8_t(path.drive);
    give_handle(r, slot, h);
}

// 3Eh: closing a standard handle frees it for a later open, as DOS does; the host's own
// standard descriptors stay open.
void close_file(Regs& r) {
    Handle* h = handle_of(r);
    if (h == nullptr) return;
    release(*h);
    succeed(r);
}

// --- read, write, seek ---------------------------------------------------------------------------

void read_file(Regs& r) {
    Handle* h = handle_of(r);
    if (h == nullptr) return;
    if (h->access == 1) return fail(r, dos_access_denied);
    if (r.cx > 0 && r.ds_dx == nullptr) return fail(r, dos_invalid_function);
    int64_t n = 0;
    uint16_t error = 0;
    switch (h->kind) {
        case Kind::con:
            n = host::read_stdin(r.ds_dx, r.cx, error);
            break;
        case Kind::file:
            n = host::read_file(h->fd, r.ds_dx, r.cx, error);
            break;
        default:
            n = 0;
            break;  // NUL, AUX and the printer read as end of file
    }
    if (n < 0) return fail(r, error);
    r.ax = uint16_t(n);
    succeed(r);
}

// 40h: BX handle, CX count, DS:DX the bytes; AX the count written. A full disk is a short count
// with the carry clear, as on DOS. CX = 0 on a file cuts or extends it at the current position.
void write_file(Regs& r) {
    Handle* h = handle_of(r);
    if (h == nullptr) return;
    if (h->access == 0) return fail(r, dos_access_denied);
    if (r.cx > 0 && r.ds_dx == nullptr) return fail(r, dos_invalid_function);
    uint16_t error = 0;
    bool disk_full = false;
    switch (h->kind) {
        case Kind::con:
            console_device_write(static_cast<const char*>(r.ds_dx), r.cx);
            r.ax = r.cx;
            break;
        case Kind::aux:
        case Kind::nul:
            r.ax = r.cx;
            break;
        case Kind::printer: {
            size_t n = host::write_file(h->fd, r.ds_dx, r.cx, disk_full, error);
            if (n == 0 && error != 0) return fail(r, error);
            r.ax = uint16_t(n);
            break;
        }
        case Kind::file: {
            if (r.cx == 0) {
                int64_t at = host::seek_file(h->fd, 0, 1, error);
                if (at < 0 || !host::truncate_file(h->fd, at, error)) return fail(r, error);
                r.ax = 0;
                break;
            }
            uint32_t allowed = write_allowance(r.cx);
            size_t n =
                allowed == 0 ? 0 : host::write_file(h->fd, r.ds_dx, allowed, disk_full, error);
            if (n == 0 && error != 0) return fail(r, error);
            count_written(uint32_t(n));
            r.ax = uint16_t(n);
            break;
        }
        case Kind::free:
            break;
    }
    h->written = true;
    succeed(r);
}

// 42h: AL the method (0 from the start, 1 from the current position, 2 from the end), CX:DX the
// offset (signed for methods 1 and 2); DX:AX the new position. Devices stay at position 0. A
// position before the start of the file is refused with error 1 rather than kept.
void seek_file(Regs& r) {
    Handle* h = handle_of(r);
    if (h == nullptr) return;
    uint8_t method = r.al();
    if (method > 2) return fail(r, dos_invalid_function);
    if (h->kind != Kind::file) {
        r.ax = r.dx = 0;
        return succeed(r);
    }
    uint32_t raw = (uint32_t(r.cx) << 16) | r.dx;
    int64_t offset = method == 0 ? int64_t(raw) : int64_t(int32_t(raw));
    uint16_t error = 0;
    int64_t at = host::seek_file(h->fd, offset, method, error);
    if (at < 0) return fail(r, error);
    r.ax = uint16_t(at & 0xFFFF);
    r.dx = uint16_t((at >> 16) & 0xFFFF);
    succeed(r);
}

// --- delete, rename, find first ------------------------------------------------------------------

// 41h: a read-only file is not deleted (error 5), as on DOS, though the host would allow it.
void delete_file(Regs& r) {
    ResolvedPath path = resolve(static_cast<const char*>(r.ds_dx));
    if (path.error != 0) return fail(r, path.error);
    if (path.device != Device::none || path.at_root) return fail(r, dos_access_denied);
    host::EntryInfo info = host::stat_entry(path.host);
    if (info.kind == host::EntryKind::missing) return fail(r, dos_file_not_found);
    if (info.kind == host::EntryKind::directory || !info.writable)
        return fail(r, dos_access_denied);
    uint16_t error = 0;
    if (!host::remove_file(path.host, error)) return fail(r, error);
    succeed(r);
}

// 56h: DS:DX the old name, the new name (ES:DI on the PC) through Regs::es_bx. Another drive is
// error 17; an existing new name is error 5 (DOS never replaces a file by renaming).
// AL = 01h is this machine's own: an existing new name (a file) is replaced in one step, so a
// file written under a temporary name can take the place of the old one without a moment in
// which neither, or half of one, is there; it keeps the old file's host permissions and, where the
// host allows, its owner (host::replace_entry). DOS's own rename is AL = 00h.
void rename_file(Regs& r) {
    ResolvedPath from = resolve(static_cast<const char*>(r.ds_dx));
    ResolvedPath to = resolve(static_cast<const char*>(r.es_bx));
    if (from.error != 0) return fail(r, from.error);
    if (to.error != 0)
        return fail(r, to.error == dos_file_not_found ? uint16_t(dos_path_not_found) : to.error);
    if (from.device != Device::none || to.device != Device::none || from.at_root || to.at_root)
        return fail(r, dos_access_denied);
    if (host::stat_entry(from.host).kind == host::EntryKind::missing)
        return fail(r, dos_file_not_found);
    if (from.drive != to.drive) return fail(r, dos_not_same_device);
    host::EntryKind target = host::stat_entry(to.host).kind;
    bool replace = r.al() == 0x01;
    if (target != host::EntryKind::missing && (!replace || target == host::EntryKind::directory))
        return fail(r, dos_access_denied);
    uint16_t error = 0;
    bool renamed = replace ? host::replace_entry(from.host, to.host, error)
                           : host::rename_entry(from.host, to.host, error);
    if (!renamed) return fail(r, error);
    succeed(r);
}

// 68h: BX the handle; what was written through it is on the disk when the call returns (DOS 3.3
// and later). Devices have nothing to commit.
void commit_file(Regs& r) {
    Handle* h = handle_of(r);
    if (h == nullptr) return;
    uint16_t error = 0;
    if (h->kind == Kind::file && !host::commit_file(h->fd, error)) return fail(r, error);
    succeed(r);
}

namespace {

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// One part of a DOS pattern against one part of a name: '*' takes the rest of the part, '?'
// takes one character or nothing at the end of the part.
bool part_matches(const std::string& pattern, const std::string& text) {
    size_t t = 0;
    for (size_t p = 0; p < pattern.size(); ++p) {
        if (pattern[p] == '*') return true;
        if (pattern[p] == '?') {
            if (t < text.size()) ++t;
            continue;
        }
        if (t >= text.size() || upper(pattern[p]) != upper(text[t])) return false;
        ++t;
    }
    return t == text.size();
}

void split_extension(const std::string& name, std::string& base, std::string& ext) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        base = name;
        ext.clear();
    } else {
        base = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
}

// "*.*" finds every name; "*" only names without an extension, as DOS's blank-padded 8.3
// fields make it.
bool name_matches(const std::string& pattern, const std::string& name) {
    std::string pb, pe, nb, ne;
    split_extension(pattern, pb, pe);
    split_extension(name, nb, ne);
    return part_matches(pb, nb) && part_matches(pe, ne);
}

uint8_t attributes_of(const std::string& name, const host::EntryInfo& info) {
    uint8_t a = 0;
    if (info.kind == host::EntryKind::directory)
        a |= attr_directory;
    else if (info.kind == host::EntryKind::other)
        a |= attr_system;  // sockets, fifos, devices
    else
        a |= attr_archive;
    if (!info.writable) a |= attr_read_only;
    if (!name.empty() && name[0] == '.') a |= attr_hidden;  // the host's hidden files
    return a;
}

// An entry is found when each of its hidden, system and directory bits is asked for in the mask;
// plain files are always found.
bool wanted(uint8_t attributes, uint16_t mask) {
    uint8_t special = attributes & (attr_hidden | attr_system | attr_directory);
    return (special & ~mask) == 0;
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The found entry as DOS leaves it in the DTA: attribute at 21, time 22, date 24, size 26, the
// name (at most 12 characters and a zero) at 30.
void fill_dta(const std::string& name, uint8_t attributes, const host::EntryInfo& info) {
    for (int i = 0; i < 21; ++i) dta[i] = 0;
    dta[21] = attributes;
    put16(dta + 22, info.dos_time);
    put16(dta + 24, info.dos_date);
    uint32_t size = info.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(info.size);
    put16(dta + 26, uint16_t(size));
    put16(dta + 28, uint16_t(size >> 16));
    size_t i = 0;
    for (; i < name.size() && i < 12; ++i) dta[30 + i] = uint8_t(name[i]);
    for (; i < 13; ++i) dta[30 + i] = 0;
}

}  // namespace

// 4Eh: CX the attribute mask, DS:DX the name, wildcards allowed in its last part. A device is
// found in any directory (a printer only when it is attached through MOS_LPTn). No match is
// error 18, a missing directory error 3.
void find_first(Regs& r) {
    ResolvedPath path = resolve(static_cast<const char*>(r.ds_dx));
    if (path.error != 0)
        return fail(r, path.error == dos_file_not_found ? uint16_t(dos_no_more_files) : path.error);
    if (path.device != Device::none) {
        bool present = path.device == Device::nul || path.device == Device::con ||
                       !lpt_file(path.device).empty();
        if (!present) return fail(r, dos_no_more_files);
        fill_dta(device_name(path.device), 0, host::EntryInfo());
        return succeed(r);
    }
    if (path.at_root) return fail(r, dos_no_more_files);
    const std::string& pattern = path.dos_name;
    bool wild = pattern.find_first_of("*?") != std::string::npos;
    if (!wild) {
        host::EntryInfo info = host::stat_entry(path.host);
        if (info.kind == host::EntryKind::missing) return fail(r, dos_no_more_files);
        uint8_t a = attributes_of(pattern, info);
        if (!wanted(a, r.cx)) return fail(r, dos_no_more_files);
        fill_dta(pattern, a, info);
        return succeed(r);
    }
    std::string dir = path.host.substr(0, path.host.size() - pattern.size());
    if (dir.size() > 1) dir.pop_back();  // the separator before the pattern
    std::vector<std::string> names;
    uint16_t error = 0;
    if (!host::list_directory(dir, names, error)) return fail(r, dos_path_not_found);
    const std::string* best = nullptr;
    host::EntryInfo best_info;
    for (const std::string& name : names) {
        if (!name_matches(pattern, name)) continue;
        if (best != nullptr && !(name < *best)) continue;  // the same entry every time: sorted
        host::EntryInfo info = host::stat_entry((dir == "/" ? "" : dir) + "/" + name);
        if (info.kind == host::EntryKind::missing || !wanted(attributes_of(name, info), r.cx))
            continue;
        best = &name;
        best_info = info;
    }
    if (best == nullptr) return fail(r, dos_no_more_files);
    fill_dta(*best, attributes_of(*best, best_info), best_info);
    succeed(r);
}

// --- device information, record locks -----------------------------------------------------------

// 44h AL=0: DX the device information word. A device has bit 7 set (with CON's, NUL's and the
// printer's usual bits); a file has its drive (0 A:) in bits 0-5 and bit 6 set until written.
void device_information(Regs& r) {
    if (r.al() != 0) return fail(r, dos_invalid_function);
    Handle* h = handle_of(r);
    if (h == nullptr) return;
    switch (h->kind) {
        case Kind::con:
            r.dx = 0x80D3;
            break;
        case Kind::nul:
            r.dx = 0x8084;
            break;
        case Kind::aux:
            r.dx = 0x80C0;
            break;
        case Kind::printer:
            r.dx = 0xA8C0;
            break;
        case Kind::file:
            r.dx = uint16_t(h->drive | (h->written ? 0 : 0x40));
            break;
        case Kind::free:
            break;
    }
    r.ax = r.dx;
    succeed(r);
}

// 5Ch: AL 0 lock, 1 unlock; BX handle, CX:DX offset, SI:DI length. A region held through another
// handle or by another process is error 33 at once (the call never waits). An unlock must name a
// region this handle locked, exactly. A length of 0 (which the host would read as "to the end of
// the file, however far it grows") is refused with error 1.
void lock_region(Regs& r) {
    uint8_t what = r.al();
    if (what > 1) return fail(r, dos_invalid_function);
    Handle* h = handle_of(r);
    if (h == nullptr) return;
    if (h->kind != Kind::file) return fail(r, dos_invalid_function);
    LockedRegion region{(uint32_t(r.cx) << 16) | r.dx, (uint32_t(r.si) << 16) | r.di};
    if (region.length == 0) return fail(r, dos_invalid_function);
    uint64_t end = uint64_t(region.offset) + region.length;
    int found = -1;
    for (int i = 0; i < h->lock_count; ++i) {
        const LockedRegion& held = h->locks[i];
        if (what == 0 && region.offset < uint64_t(held.offset) + held.length && held.offset < end)
            return fail(r, dos_lock_violation);
        if (what == 1 && held.offset == region.offset && held.length == region.length) found = i;
    }
    if (what == 1 && found < 0) return fail(r, dos_lock_violation);
    if (what == 0 && h->lock_count == lock_limit) return fail(r, dos_sharing_buffer_exceeded);
    uint16_t error = 0;
    if (!host::lock_region(h->fd, region.offset, region.length, what == 0, error))
        return fail(r, error);
    if (what == 0) {
        h->locks[h->lock_count++] = region;
    } else {
        h->locks[found] = h->locks[--h->lock_count];
    }
    succeed(r);
}

// --- start and stop ------------------------------------------------------------------------------

void files_start() {
    for (Handle& h : handles) release(h);
    for (int i = 0; i < 3; ++i) handles[i].kind = Kind::con;
    handles[3].kind = Kind::aux;
    // PRN: the first printer when MOS_LPT1 attaches one, else a sink like NUL.
    Regs r;
    Handle prn;
    if (!lpt_file(Device::lpt1).empty() && open_device(r, Device::lpt1, 1, prn)) {
        handles[4] = prn;
    } else {
        handles[4].kind = Kind::nul;
    }
    dta = default_dta;
}

void files_stop() {
    for (Handle& h : handles) release(h);
}

}  // namespace pc::dos
