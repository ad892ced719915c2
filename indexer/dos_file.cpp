// The int 21h calls of acindex, one register record each.
#include "indexer/dos_file.h"

#include <cstring>

#include "pc/dos.h"
#include "pc/regs.h"

// Wraps the DOS calls acindex needs and builds a block-buffered output on them. Each wrapper loads
// a fresh register record, issues int 21h and reads the carry flag: when it is set, AX is the
// error code. The output functions gather bytes in the file's block and send them to the device
// handle or the replacement's temporary. Call output_start first and output_close last, because a
// partly filled block leaves memory only through a flush. The first failure is latched in the
// file, and later puts and flushes then refuse at once.
dos_name make_dos_name(std::string_view name) {
    dos_name out;
    // Names are cut at 63 characters so that the NUL still fits; a 70-character name keeps its
    // first 63.
    size_t n = name.size() < sizeof out.text - 1 ? name.size() : sizeof out.text - 1;
    std::memcpy(out.text, name.data(), n);
    out.text[n] = '\0';
    return out;
}

namespace {

// Shared by open and create, the two calls that answer a new handle in AX. On failure the caller
// gets no_handle and the DOS code, on success `error` is cleared.
int16_t handle_call(pc::Regs& r, uint16_t& error) {
    pc::int21(r);
    if (r.carry) {
        error = r.ax;
        return no_handle;
    }
    error = 0;
    return int16_t(r.ax);
}

}  // namespace

int16_t dos_open_for_reading(const dos_name& name, uint16_t& error) {
    pc::Regs r;
    r.ax = 0x3D00;  // AL 0: read only, compatibility sharing
    r.ds_dx = const_cast<char*>(name.text);
    return handle_call(r, error);
}

int16_t dos_create_file(const dos_name& name, uint16_t& error) {
    pc::Regs r;
    r.ax = 0x3C00;
    r.cx = 0;  // normal attributes; an existing file is cut to nothing
    r.ds_dx = const_cast<char*>(name.text);
    return handle_call(r, error);
}

int32_t dos_read_bytes(int16_t handle, void* buffer, uint16_t count, uint16_t& error) {
    pc::Regs r;
    r.ax = 0x3F00;
    r.bx = uint16_t(handle);
    r.cx = count;
    r.ds_dx = buffer;
    pc::int21(r);
    if (r.carry) {
        error = r.ax;
        return -1;
    }
    error = 0;
    // The 32-bit result keeps large counts apart from the failure value: 65535 bytes read would
    // look like -1 in 16 bits.
    return r.ax;
}

bool dos_write_bytes(int16_t handle, const void* bytes, uint16_t count, uint16_t& error) {
    pc::Regs r;
    r.ax = 0x4000;
    r.bx = uint16_t(handle);
    r.cx = count;
    r.ds_dx = const_cast<void*>(bytes);
    pc::int21(r);
    if (r.carry) {
        error = r.ax;
        return false;
    }
    // DOS reports a full disk by writing fewer bytes than asked, without an error.
    error = r.ax == count ? 0 : disk_full_error;
    return error == 0;
}

bool dos_close_file(int16_t handle, uint16_t& error) {
    pc::Regs r;
    r.ax = 0x3E00;
    r.bx = uint16_t(handle);
    pc::int21(r);
    error = r.carry ? r.ax : 0;
    return !r.carry;
}

bool dos_delete_file(const dos_name& name, uint16_t& error) {
    pc::Regs r;
    r.ax = 0x4100;
    r.ds_dx = const_cast<char*>(name.text);
    pc::int21(r);
    error = r.carry ? r.ax : 0;
    return !r.carry;
}

bool dos_rename_file(const dos_name& from, const dos_name& to, uint16_t& error) {
    pc::Regs r;
    r.ax = 0x5600;
    r.ds_dx = const_cast<char*>(from.text);
    r.es_bx = const_cast<char*>(to.text);  // ES:DI on the PC
    pc::int21(r);
    error = r.carry ? r.ax : 0;
    return !r.carry;
}

namespace {

// One static area serves every search, so each call overwrites the entry found by the one before.
uint8_t find_area[128];  // the disk transfer area find first fills

}  // namespace

bool dos_find_entry(const dos_name& name, uint8_t& attributes, uint16_t& error) {
    pc::Regs r;
    r.ax = 0x1A00;
    r.ds_dx = find_area;
    // The transfer area must be set before the search, since find first writes its result to
    // whatever area is current.
    pc::int21(r);
    r = pc::Regs();
    r.ax = 0x4E00;
    // Without these bits DOS would match only ordinary files, and a directory or hidden file of
    // this name would seem absent.
    r.cx = attribute_hidden | attribute_system | attribute_directory;
    r.ds_dx = const_cast<char*>(name.text);
    pc::int21(r);
    if (r.carry) {
        error = r.ax;
        return false;
    }
    error = 0;
    // DOS stores the attribute byte of the matched entry at offset 21 of the area.
    attributes = find_area[21];
    return true;
}

bool dos_is_device(int16_t handle) {
    pc::Regs r;
    r.ax = 0x4400;
    r.bx = uint16_t(handle);
    pc::int21(r);
    // A failed call also answers false, so a bad handle looks like a plain file here.
    return !r.carry && (r.dx & 0x80) != 0;
}

std::string_view dos_error_text(uint16_t error) {
    switch (error) {
        case pc::dos_invalid_function:
            return "invalid function";
        case pc::dos_file_not_found:
            return "file not found";
        case pc::dos_path_not_found:
            return "path not found";
        case pc::dos_too_many_open_files:
            return "too many open files";
        case pc::dos_access_denied:
            return "access denied";
        case pc::dos_invalid_handle:
            return "invalid handle";
        case pc::dos_invalid_access:
            return "invalid access";
        case pc::dos_invalid_drive:
            return "invalid drive";
        case pc::dos_not_same_device:
            return "not the same device";
        case pc::dos_write_fault:
            return "write fault";
        case pc::dos_read_fault:
            return "read fault";
        case pc::dos_sharing_violation:
            return "sharing violation";
        case pc::dos_lock_violation:
            return "lock violation";
        case disk_full_error:
            return "the disk is full";
        default:
            return "DOS error";
    }
}

void output_start(output_file& file) {
    file.handle = no_handle;
    file.replacement = nullptr;
    file.error = 0;
    file.failed = false;
    file.used = 0;
}

bool output_flush(output_file& file) {
    if (file.failed) return false;
    // An empty block must not reach DOS: a write of zero bytes cuts a file off at its current
    // position.
    if (file.used == 0) return true;
    bool written = false;
    if (file.replacement != nullptr) {
        written = pc::replacement_write(*file.replacement, file.block, uint16_t(file.used));
        if (!written) file.error = file.replacement->error;
    } else {
        written = dos_write_bytes(file.handle, file.block, uint16_t(file.used), file.error);
    }
    if (!written) {
        file.failed = true;
        return false;
    }
    file.used = 0;
    return true;
}

bool output_put(output_file& file, const uint8_t* bytes, size_t length) {
    if (file.failed) return false;
    while (length > 0) {
        size_t n = sizeof file.block - file.used;
        if (n > length) n = length;
        std::memcpy(file.block + file.used, bytes, n);
        file.used += n;
        bytes += n;
        length -= n;
        // Flushing as soon as the block fills keeps `used` below the block size between calls, so
        // n is never 0. With 32760 bytes waiting, a put of 20 copies 8, flushes, then starts the
        // next block with 12.
        if (file.used == sizeof file.block && !output_flush(file)) return false;
    }
    return true;
}

bool output_close(output_file& file) {
    if (file.replacement != nullptr) {
        if (file.failed) return false;
        // The commit runs only after the last block has been written, so a failed flush never
        // commits a short file.
        bool written = output_flush(file) && pc::replacement_commit(*file.replacement);
        // A failed flush has already set `failed` and its error, so only a failed commit is
        // recorded here.
        if (!written && !file.failed) {
            file.error = file.replacement->error;
            file.failed = true;
        }
        file.replacement = nullptr;
        return written;
    }
    if (file.handle == no_handle) return !file.failed;
    bool written = output_flush(file);
    uint16_t close_error = 0;
    // The handle is closed even when the flush failed, so it is not left open; the write error
    // then outranks any close error.
    bool closed = dos_close_file(file.handle, close_error);
    file.handle = no_handle;
    if (written && !closed) {
        file.error = close_error;
        file.failed = true;
    }
    return written && closed;
}
