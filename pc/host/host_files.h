// The host side of the DOS file services: POSIX files, directories, record locks and the working
// directory. Every failure comes back as one of host_errors.h's values (DOS's numbers), from one
// errno table (error_of).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc::host {

uint16_t error_of(int host_errno);  // the failure (host_errors.h) a host errno stands for

enum class EntryKind : uint8_t { missing, file, directory, other };

struct EntryInfo {
    EntryKind kind = EntryKind::missing;
    uint64_t size = 0;
    int64_t modified_seconds = 0;  // host time of the last change, seconds since 1970 (UTC)
    bool writable = false;         // the owner may write it (else the DOS read-only attribute)
    uint16_t dos_time = 0;         // the change time in local time, packed as DOS packs it:
    uint16_t dos_date = 0;         //   hhhhhmmmmmmsssss (2-second units), yyyyyyymmmmddddd
    uint16_t error = 0;            // DOS error when kind is missing (2 or 3)
};
EntryInfo stat_entry(const std::string& path);  // follows symbolic links

// The names in a directory, "." and ".." left out. False (with the DOS error) when unreadable.
bool list_directory(const std::string& path, std::vector<std::string>& names, uint16_t& error);

// access: 0 read, 1 write, 2 read and write. Returns the descriptor, or -1 with the DOS error.
int open_file(const std::string& path, int access, uint16_t& error);
// Creates or empties a file, open for reading and writing; read_only gives it no write permission
// (the returned descriptor may still write, as DOS's create with the read-only attribute allows).
int create_file(const std::string& path, bool read_only, uint16_t& error);
// The same, but only a name nobody has: an existing one sets `taken` (and nothing is opened).
int create_new_file(const std::string& path, bool read_only, bool& taken, uint16_t& error);
int open_append(const std::string& path, uint16_t& error);  // a printer's file: created, appended
void close_file(int fd);

// Reads up to `count` bytes (EINTR retried). -1 with the DOS error.
int64_t read_file(int fd, void* buffer, size_t count, uint16_t& error);

// Writes all `count` bytes unless the host runs out of room or fails. Returns the bytes written;
// disk_full is set when the host reported no space; error is set when nothing could be written
// for another reason.
size_t write_file(int fd, const void* buffer, size_t count, bool& disk_full, uint16_t& error);

// whence 0 start, 1 current, 2 end. Returns the new position or -1 with the DOS error.
int64_t seek_file(int fd, int64_t offset, int whence, uint16_t& error);
bool truncate_file(int fd, int64_t length, uint16_t& error);
// Everything written to the file reaches the disk (fsync) before it returns.
bool commit_file(int fd, uint16_t& error);

bool remove_file(const std::string& path, uint16_t& error);
// Fails with error 5 when `to` exists (DOS never replaces a file by renaming onto it).
bool rename_entry(const std::string& from, const std::string& to, uint16_t& error);
// Renames `from` over `to` in one step (an existing `to` is replaced: a reader finds the old file
// or the new one, never neither), then commits the directory, so the new name outlasts a crash.
// A regular file replaced hands its permission bits (0777) to `from` first, and its owner and group
// as far as the host allows (else the group alone; a refusal is passed over).
bool replace_entry(const std::string& from, const std::string& to, uint16_t& error);

// A non-blocking exclusive record lock on the open file description (not on the process), so that
// two handles conflict even inside one process and closing one handle keeps another's locks, as
// on DOS. A region held elsewhere fails with error 33.
bool lock_region(int fd, uint64_t offset, uint64_t length, bool lock, uint16_t& error);

std::string canonical_path(
    const std::string& path);     // symbolic links resolved; as given if missing
std::string working_directory();  // the host's current directory, absolute; "/" when unknown
int64_t read_stdin(void* buffer, size_t count, uint16_t& error);

}  // namespace pc::host
