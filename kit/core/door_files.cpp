// The door's file names, and the file copy and move.
//
// Sections: door file names / copy / move.
#include "kit/core/door_files.h"

#include <cstdint>

#include "kit/core/logs.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/user_record.h"
#include "kit/services/dos_files.h"
#include "kit/services/text_tools.h"
#include "pc/dos.h"
#include "pc/dos_memory.h"

// --- Door file names ----------------------------------------------------------------------------

counted_string<50> result_file_path;
counted_string<50> scratch_file_name;
counted_string<50> mail_file_name;
counted_string<50> debug_log_name;

counted_string<50> door_work_dir;
counted_string<50> scratch_name_prefix;
counted_string<50> mail_name_prefix;

void make_door_file_names() {
    counted_string<8> number = int_text(user_record[file_number_offset]);
    scratch_file_name = scratch_name_prefix;
    scratch_file_name.append(number);
    scratch_file_name.append(pcboard_setup.archive_extension);
    // An empty work directory still gets the backslash: the result file sits in the root.
    result_file_path = join_path(door_work_dir, "$DOOR.RES");
    mail_file_name = mail_name_prefix;
    mail_file_name.append(number);
    mail_file_name.append(pcboard_setup.archive_extension);
    debug_log_name = "DEBUG";
    if (pcboard_setup.network) debug_log_name.append(heap_text(pcboard_setup.node_number));
    debug_log_name.append(".OUT");
}

// --- Copy ---------------------------------------------------------------------------------------

namespace {
constexpr uint16_t copy_block_bytes = 61440;
}

bool copy_file(std::string_view from_path, std::string_view to_path) {
    counted_string<64> from(from_path), to(to_path);
    dos_handle source = dos_open(from, 0);
    if (source == no_handle) return false;
    dos_handle target = dos_create(to);
    if (target == no_handle) {
        dos_close(source);
        return false;
    }
    pc::FarPtr block;
    dos_getmem(block, copy_block_bytes);
    uint8_t* buffer = static_cast<uint8_t*>(pc::linear(block));
    int32_t read = 0, written = 0;
    do {
        read = dos_read(source, buffer, copy_block_bytes);
        // A refused read leaves the block as it was: none of it is the file's.
        if (read < 0) break;
        written = read == 0 ? 0 : dos_write(target, buffer, uint16_t(read));
    } while (written == copy_block_bytes);
    dos_freemem(block);
    dos_close(source);
    dos_close(target);
    if (read < 0) {
        dos_delete(to);
        return false;
    }
    if (written != read) {
        dos_delete(to);
        counted_string<255> message("Sorry, no disk space for ");
        message.append(to);
        log_line(message, true);
        return false;
    }
    return true;
}

// --- Move ---------------------------------------------------------------------------------------

namespace {

// A name as DOS takes it: at most 64 characters and a zero byte.
void store_asciiz(char (&out)[65], std::string_view name) {
    size_t n = name.size() < 64 ? name.size() : 64;
    for (size_t i = 0; i < n; ++i) out[i] = name[i];
    out[n] = '\0';
}

}  // namespace

// 56h without a report: a refused rename is the usual sign of another drive, and the move then
// copies instead.
bool rename_file(std::string_view from, std::string_view to) {
    char old_name[65], new_name[65];
    store_asciiz(old_name, from);
    store_asciiz(new_name, to);
    pc::Regs r;
    r.ax = 0x5600;
    r.ds_dx = old_name;
    r.es_bx = new_name;
    pc::int21(r);
    return !r.carry;
}

namespace {

// DOS keeps a renamed file's old date and time; writing its first byte back over itself gives it
// the current ones. An empty file has no byte to write and keeps its stamp.
void renew_time_stamp(std::string_view name) {
    dos_handle file = dos_open(name, 2);
    if (file == no_handle) return;
    uint8_t first = 0;
    if (dos_read(file, &first, 1) == 1 && dos_seek(file, 0, 0) == 0) dos_write(file, &first, 1);
    dos_close(file);
}

}  // namespace

void move_file(std::string_view from_path, std::string_view to_path) {
    counted_string<64> from(from_path), to(to_path);
    if (rename_file(from, to)) {
        renew_time_stamp(to);
        return;
    }
    // The original goes only once its copy is whole: a full disk must not lose the file.
    if (copy_file(from, to)) dos_delete(from);
}
