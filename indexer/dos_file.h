// acindex's own file calls: DOS int 21h by handle (3Dh open, 3Ch create, 3Fh read, 40h write,
// 3Eh close, 44h device information) and by name (41h delete, 4Eh find first, 56h rename), each
// answering the DOS error code when it fails, and an output file that collects records in memory
// and writes them in large blocks, to a device or to the temporary of a file replacement.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/file_replacement.h"

constexpr int16_t no_handle = -1;
constexpr uint16_t disk_full_error = 0xFFFF;  // a write that DOS took only in part

// DOS file names are ASCIIZ: the counted answer is copied out with its NUL.
struct dos_name {
    char text[64] = {};
};
dos_name make_dos_name(std::string_view name);

int16_t dos_open_for_reading(const dos_name& name, uint16_t& error);
int16_t dos_create_file(const dos_name& name, uint16_t& error);
// Bytes read (0 at the end of the file), or -1 with `error` set.
int32_t dos_read_bytes(int16_t handle, void* buffer, uint16_t count, uint16_t& error);
bool dos_write_bytes(int16_t handle, const void* bytes, uint16_t count, uint16_t& error);
bool dos_close_file(int16_t handle, uint16_t& error);
bool dos_delete_file(const dos_name& name, uint16_t& error);
// DOS never renames onto an existing name: that is error 5.
bool dos_rename_file(const dos_name& from, const dos_name& to, uint16_t& error);

// File attributes as find first reports them.
constexpr uint8_t attribute_read_only = 0x01, attribute_hidden = 0x02, attribute_system = 0x04,
                  attribute_directory = 0x10;
// Find first (4Eh) of one name, hidden, system and directory entries included: true with the
// entry's attributes when it exists.
bool dos_find_entry(const dos_name& name, uint8_t& attributes, uint16_t& error);
// 44h AL=0: true when the handle stands for a character device (bit 7 of the information word).
bool dos_is_device(int16_t handle);

// "file not found", "path not found", ... for a report on the screen.
std::string_view dos_error_text(uint16_t error);

constexpr size_t output_block_size = 32768;
static_assert(disk_full_error == pc::replacement_disk_full);

// An output written in blocks: to a handle of its own (a device), or to the temporary of a file
// replacement, which closing commits.
struct output_file {
    int16_t handle = no_handle;                   // a device written directly
    pc::file_replacement* replacement = nullptr;  // else the replacement whose temporary it fills
    uint16_t error = 0;   // the DOS error of the failed write, commit or close
    bool failed = false;  // a write failed: what was written before it stays, nothing after
    size_t used = 0;      // bytes waiting in block
    uint8_t block[output_block_size];
};

// No handle, no replacement, nothing waiting, no failure.
void output_start(output_file& file);
// Appends bytes; writes the block out when it is full. False once a write has failed.
bool output_put(output_file& file, const uint8_t* bytes, size_t length);
bool output_flush(output_file& file);
// Writes what waits, then closes the handle, or commits and closes the replacement's temporary.
// False when either failed.
bool output_close(output_file& file);
