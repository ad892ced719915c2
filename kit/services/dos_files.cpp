// The DOS file layer: every reporting call goes through dos_call and its one report line.
//
// Sections: state / reporting / names / handle operations / memory blocks.
#include "kit/services/dos_files.h"

#include <cstring>

#include "kit/services/text_tools.h"
#include "pc/dos.h"
#include "pc/file_replacement.h"
#include "pc/runtime.h"

// --- State --------------------------------------------------------------------------------------

pc::Regs dos_call_record;              // set by each reporting operation just before its call
counted_string<64> current_file_name;  // set_dos_name; never empty once set ("Nul" at least)

namespace {

// The current file name as DOS takes it: the same characters followed by a zero byte.
char dos_name_asciiz[65];                  // rebuilt by set_dos_name together with current_file_name
int32_t last_seek_position = -1;           // dos_seek: new position, or -1 after a refusal

constexpr uint16_t failed = 0xFFFF;        // AX after a failed reporting call (-1 as a word)

void write_line_on_local_console(std::string_view text) {
    counted_string<255> line(text);
    line.append("\r\n");
    pc::write_output(line.view());
}

int16_t as_result(uint16_t ax) { return int16_t(ax); }

}  // namespace

// --- Reporting ----------------------------------------------------------------------------------

counted_string<24> dos_error_word(uint16_t code) {
    switch (code) {
        case 2: return "file not found";
        case 3: return "dir not found";
        case 4: return "too many open files";
        case 5: return "access denied";
        default: return long_text(code);
    }
}

namespace {

// " DOS error [word] on file [name] " for the current file name.
void report_dos_error(uint16_t code) {
    counted_string<255> line(" DOS error [");
    line.append(dos_error_word(code).view());
    line.append("] on file [");
    line.append(current_file_name.view());
    line.append("] ");
    write_line_on_local_console(line.view());
}

}  // namespace

void dos_call(pc::Regs& record) {
    pc::int21(record);
    if (!record.carry) return;
    report_dos_error(record.ax);
    record.ax = failed;
}

// --- Names --------------------------------------------------------------------------------------

void set_dos_name(std::string_view name) {
    if (name.size() > 64) name = name.substr(0, 64);
    while (!name.empty() && uint8_t(name.back()) <= 32) name.remove_suffix(1);
    if (name.empty()) name = "Nul";
    current_file_name = name;
    std::memcpy(dos_name_asciiz, current_file_name.text, current_file_name.length);
    dos_name_asciiz[current_file_name.length] = '\0';
}

// --- Handle operations --------------------------------------------------------------------------

bool dos_exists(std::string_view name) {
    set_dos_name(name);
    pc::Regs r;
    r.ax = 0x4E00;
    r.cx = 0x21;  // read-only and archive: plain files only, no hidden, system or directory entry
    r.ds_dx = dos_name_asciiz;
    pc::int21(r);
    return !r.carry;
}

dos_handle dos_open(std::string_view name, uint8_t access) {
    // A missing file is not worth five attempts, nor a report line.
    if (!dos_exists(name)) return no_handle;
    // Another node may hold the file for a moment: ask again at once, five times in all.
    for (int attempt = 0; attempt < 5; ++attempt) {
        set_dos_name(name);
        dos_call_record = pc::Regs();
        dos_call_record.ax = uint16_t(0x3D00 | (0x40 + (access & 0x03)));  // sharing: deny none
        dos_call_record.ds_dx = dos_name_asciiz;
        dos_call(dos_call_record);
        if (dos_call_record.ax != failed) return as_result(dos_call_record.ax);
    }
    return no_handle;
}

dos_handle dos_open_quietly(std::string_view name, uint8_t access) {
    const counted_string<64> kept_name = current_file_name;
    char kept_asciiz[sizeof dos_name_asciiz];
    std::memcpy(kept_asciiz, dos_name_asciiz, sizeof kept_asciiz);
    set_dos_name(name);  // the name as dos_open gives it to DOS
    char asciiz[sizeof dos_name_asciiz];
    std::memcpy(asciiz, dos_name_asciiz, sizeof asciiz);
    current_file_name = kept_name;
    std::memcpy(dos_name_asciiz, kept_asciiz, sizeof kept_asciiz);
    pc::Regs r;
    r.ax = uint16_t(0x3D00 | (0x40 + (access & 0x03)));  // sharing: deny none
    r.ds_dx = asciiz;
    pc::int21(r);
    return r.carry ? no_handle : as_result(r.ax);
}

dos_handle dos_create(std::string_view name) {
    set_dos_name(name);
    dos_call_record = pc::Regs();
    dos_call_record.ax = 0x3C00;
    dos_call_record.cx = 0;  // attributes: a plain file
    dos_call_record.ds_dx = dos_name_asciiz;
    dos_call(dos_call_record);
    return dos_call_record.ax == failed ? no_handle : as_result(dos_call_record.ax);
}

dos_handle dos_create_unique(std::string_view directory, counted_string<64>& name) {
    // Room for the backslash, the eight digits and the zero byte that DOS appends.
    if (directory.size() > sizeof dos_name_asciiz - 11) return no_handle;
    set_dos_name(directory);  // what a failure reports
    std::memcpy(dos_name_asciiz, directory.data(), directory.size());
    dos_name_asciiz[directory.size()] = '\0';
    dos_call_record = pc::Regs();
    dos_call_record.ax = 0x5A00;
    dos_call_record.cx = 0;  // attributes: a plain file
    dos_call_record.ds_dx = dos_name_asciiz;
    dos_call(dos_call_record);
    if (dos_call_record.ax == failed) return no_handle;
    name = counted_string<64>(std::string_view(dos_name_asciiz));
    return as_result(dos_call_record.ax);
}

// Counts go up to 0FFFEh (file copies move 61440 bytes), so they come back in 32 bits with -1
// kept apart from a count.
int32_t dos_read(dos_handle handle, void* buffer, uint16_t count) {
    dos_call_record = pc::Regs();
    dos_call_record.ax = 0x3F00;
    dos_call_record.bx = uint16_t(handle);
    dos_call_record.cx = count;
    dos_call_record.ds_dx = buffer;
    dos_call(dos_call_record);
    return dos_call_record.carry ? -1 : int32_t(dos_call_record.ax);
}

int read_up_to(dos_handle handle, uint8_t* to, int limit) {
    int total = 0;
    while (total < limit) {
        int32_t got = dos_read(handle, to + total, uint16_t(limit - total));
        if (got <= 0) break;
        total += int(got);
    }
    return total;
}

int32_t dos_write(dos_handle handle, const void* buffer, uint16_t count) {
    dos_call_record = pc::Regs();
    dos_call_record.ax = 0x4000;
    dos_call_record.bx = uint16_t(handle);
    dos_call_record.cx = count;
    dos_call_record.ds_dx = const_cast<void*>(buffer);  // DOS only reads a write's buffer
    dos_call(dos_call_record);
    return dos_call_record.carry ? -1 : int32_t(dos_call_record.ax);
}

namespace {

int32_t seek_to(dos_handle handle, uint32_t offset, uint8_t method) {
    dos_call_record = pc::Regs();
    dos_call_record.ax = uint16_t(0x4200 | method);
    dos_call_record.bx = uint16_t(handle);
    dos_call_record.cx = uint16_t(offset >> 16);  // CX:DX is the offset
    dos_call_record.dx = uint16_t(offset & 0xFFFF);
    dos_call(dos_call_record);
    if (dos_call_record.carry) {
        last_seek_position = -1;
    } else {
        last_seek_position =
            int32_t((uint32_t(dos_call_record.dx) << 16) | dos_call_record.ax);  // DX:AX
    }
    return last_seek_position;
}

}  // namespace

int32_t dos_seek(dos_handle handle, int32_t offset, uint8_t method) {
    return seek_to(handle, uint32_t(offset), method);
}

int32_t dos_seek_record(dos_handle handle, uint16_t index, uint16_t record_size, uint8_t method) {
    return seek_to(handle, uint32_t(index) * uint32_t(record_size), method);
}

int32_t dos_position() { return last_seek_position; }

void dos_seek_eof_mark(dos_handle handle) {
    int32_t size = dos_seek(handle, 0, 2);
    if (size <= 0) return;  // an empty file: append right there (or the seek was refused)
    // Editors and old DOS programs end a text file with Ctrl-Z somewhere in its last 128-byte
    // record; the next write must overwrite that mark, or readers stop at it.
    int32_t block = (size - 1) & ~int32_t(0x7F);
    if (dos_seek(handle, block, 0) < 0) return;
    uint8_t record[128];
    int32_t got = dos_read(handle, record, sizeof record);
    if (got < 0) {
        // Without the bytes there is no mark to find: append at the end rather than over the
        // last record's text.
        dos_seek(handle, 0, 2);
        return;
    }
    const void* mark = std::memchr(record, 26, size_t(got));
    int32_t keep = mark ? int32_t(static_cast<const uint8_t*>(mark) - record) : got;
    dos_seek(handle, block + keep, 0);
}

void dos_close(dos_handle handle) {
    pc::Regs r;
    r.ax = 0x3E00;
    r.bx = uint16_t(handle);
    pc::int21(r);
}

void dos_delete(std::string_view name) {
    set_dos_name(name);
    pc::Regs r;
    r.ax = 0x4100;
    r.ds_dx = dos_name_asciiz;
    pc::int21(r);
}

// --- Whole-file replacement ---------------------------------------------------------------------

counted_string<64> replacement_name(std::string_view name) {
    size_t part = name.size();
    while (part > 0 && name[part - 1] != '\\' && name[part - 1] != '/' && name[part - 1] != ':') --part;
    size_t dot = name.find('.', part);
    counted_string<64> temp(name.substr(0, dot == std::string_view::npos ? name.size() : dot));
    temp.append(".$$$");
    return temp;
}

namespace {

enum class in_place : uint8_t { written, not_opened, refused };

// One write (40h) of `count` bytes; count 0 cuts the file at the position. False when DOS refused
// it (its error in `error`) or took it only in part (error 0).
bool write_all(uint16_t handle, const void* bytes, uint16_t count, uint16_t& error) {
    pc::Regs r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = count;
    r.ds_dx = const_cast<void*>(bytes);  // DOS only reads a write's buffer
    pc::int21(r);
    error = r.carry ? r.ax : 0;
    return !r.carry && r.ax == count;
}

// Overwrites the file `name` (ASCIIZ, as DOS is given it) with head and tail and cuts it after
// them: open for writing (3Dh), the writes, a write of nothing, commit (68h), close. Nothing is
// created and nothing is reported; a refused step leaves its DOS error (0 for a short write).
in_place write_in_place(char* name, const void* head, uint16_t head_count, const void* tail,
                        uint16_t tail_count, uint16_t& error) {
    pc::Regs r;
    r.ax = 0x3D01;
    r.ds_dx = name;
    pc::int21(r);
    if (r.carry) {
        error = r.ax;
        return in_place::not_opened;
    }
    const uint16_t handle = r.ax;
    bool written = write_all(handle, head, head_count, error) &&
                   (tail_count == 0 || write_all(handle, tail, tail_count, error)) &&
                   write_all(handle, nullptr, 0, error);
    if (written) {
        r = pc::Regs();
        r.ax = 0x6800;
        r.bx = handle;
        pc::int21(r);
        written = !r.carry;
        error = r.carry ? r.ax : 0;
    }
    dos_close(dos_handle(handle));
    return written ? in_place::written : in_place::refused;
}

}  // namespace

// The machine's replacement steps, with the layer's report: a refused call names the temporary
// file, except a refused rename, which names the file being replaced; a short write (a full disk)
// is not reported.
// When the temporary cannot be made (a directory the door may not create files in, a directory of
// that name), the file is overwritten in place instead, so that it still says what the door's
// other files say; one warning line tells so. A file that cannot be opened for writing either gets
// the temporary's refusal reported; a refused step of the in-place write is reported on the file.
bool dos_replace_file(std::string_view name, const void* head, uint16_t head_count, const void* tail,
                      uint16_t tail_count) {
    // Both names as DOS is given them (set_dos_name's form); the temporary's is the current name.
    const counted_string<64> given(name);
    set_dos_name(given.view());
    const counted_string<64> target = current_file_name;
    set_dos_name(replacement_name(given.view()).view());
    const counted_string<64> temp = current_file_name;
    pc::file_replacement replacement;
    if (!pc::replacement_start(replacement, target.view(), temp.view())) {
        uint16_t error = 0;
        set_dos_name(target.view());
        switch (write_in_place(dos_name_asciiz, head, head_count, tail, tail_count, error)) {
            case in_place::written: {
                counted_string<255> line("Warning: DOS error [");
                line.append(dos_error_word(replacement.error).view());
                line.append("] on file [");
                line.append(temp.view());
                line.append("]: ");
                line.append(target.view());
                line.append(" written in place!");
                write_line_on_local_console(line.view());
                return true;
            }
            case in_place::not_opened:  // nor can the file be written: the temporary's refusal
                set_dos_name(temp.view());
                report_dos_error(replacement.error);
                return false;
            case in_place::refused:
                if (error != 0) report_dos_error(error);
                return false;
        }
    }
    bool placed = pc::replacement_write(replacement, head, head_count) &&
                  pc::replacement_write(replacement, tail, tail_count) &&
                  pc::replacement_commit(replacement);
    if (placed) {
        set_dos_name(target.view());
        placed = pc::replacement_put_in_place(replacement);
    }
    if (!placed && replacement.error != pc::replacement_disk_full) report_dos_error(replacement.error);
    if (!placed) {
        pc::replacement_abandon(replacement);
        set_dos_name(temp.view());
    }
    return placed;
}

// --- DOS memory blocks --------------------------------------------------------------------------

void dos_getmem(pc::FarPtr& block, uint16_t bytes) {
    pc::Regs r;
    r.ax = 0x4800;
    r.bx = uint16_t((uint32_t(bytes) + 15) / 16);  // 65535 bytes is 4096 paragraphs, no wrap
    pc::int21(r);
    if (r.carry) {
        counted_string<64> message("dos_getmem: can't allocate ");
        message.append(long_text(bytes).view());
        message.append(" bytes.");
        write_line_on_local_console(message.view());
        pc::halt(99);
    }
    block.segment = r.ax;
    block.offset = 0;
}

void dos_freemem(pc::FarPtr& block) {
    if (block.is_null()) return;
    pc::Regs r;
    r.ax = 0x4900;
    r.es = block.segment;
    pc::int21(r);
    if (r.carry) {
        write_line_on_local_console("dos_freemem: dispose failure");
        pc::halt(99);
    }
    block = pc::FarPtr();
}
