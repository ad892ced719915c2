// The steps of a whole-file replacement, one int 21h call each, as a DOS program makes them.
#include "pc/file_replacement.h"

#include <cstring>

#include "pc/dos.h"
#include "pc/regs.h"

namespace pc {

namespace {

void copy_name(char (&to)[65], std::string_view name) {
    size_t n = name.size() < sizeof to - 1 ? name.size() : sizeof to - 1;
    std::memcpy(to, name.data(), n);
    to[n] = '\0';
}

bool fail(file_replacement& r, replacement_step step, uint16_t error) {
    if (r.failed == replacement_step::none) {
        r.failed = step;
        r.error = error;
    }
    return false;
}

void close_temporary(file_replacement& r) {
    if (r.handle < 0) return;
    Regs c;
    c.ax = 0x3E00;
    c.bx = uint16_t(r.handle);
    int21(c);
    r.handle = -1;
}

}  // namespace

bool replacement_start(file_replacement& r, std::string_view name, std::string_view temporary) {
    r = file_replacement();
    copy_name(r.name, name);
    copy_name(r.temporary, temporary);
    Regs c;
    c.ax = 0x3C00;
    c.cx = 0;  // normal attributes
    c.ds_dx = r.temporary;
    int21(c);
    if (c.carry) return fail(r, replacement_step::create, c.ax);
    r.handle = int16_t(c.ax);
    r.temporary_made = true;
    return true;
}

bool replacement_write(file_replacement& r, const void* bytes, uint16_t count) {
    if (r.failed != replacement_step::none || r.handle < 0) return false;
    if (count == 0) return true;
    Regs c;
    c.ax = 0x4000;
    c.bx = uint16_t(r.handle);
    c.cx = count;
    c.ds_dx = const_cast<void*>(bytes);  // DOS only reads a write's buffer
    int21(c);
    if (c.carry) return fail(r, replacement_step::write, c.ax);
    // DOS reports a full disk by writing fewer bytes than asked, without an error.
    if (c.ax != count) return fail(r, replacement_step::write, replacement_disk_full);
    return true;
}

bool replacement_commit(file_replacement& r) {
    if (r.failed != replacement_step::none || r.handle < 0) return false;
    Regs c;
    c.ax = 0x6800;
    c.bx = uint16_t(r.handle);
    int21(c);
    close_temporary(r);
    if (c.carry) return fail(r, replacement_step::commit, c.ax);
    return true;
}

bool replacement_put_in_place(file_replacement& r) {
    // Only a temporary that is whole, committed and closed may take the name.
    if (r.failed != replacement_step::none || r.handle >= 0 || !r.temporary_made) return false;
    Regs c;
    c.ax = 0x5601;  // the machine's replacing rename; it commits the directory
    c.ds_dx = r.temporary;
    c.es_bx = r.name;  // ES:DI on the PC
    int21(c);
    if (c.carry) return fail(r, replacement_step::rename, c.ax);
    r.temporary_made = false;
    return true;
}

void replacement_abandon(file_replacement& r) {
    close_temporary(r);
    if (!r.temporary_made) return;
    Regs c;
    c.ax = 0x4100;
    c.ds_dx = r.temporary;
    int21(c);
    r.temporary_made = false;
}

}  // namespace pc
