// Inside DOS: the pieces int21 (pc/dos.cpp) dispatches to, and what they share.
//   pc/dos_paths.cpp   drives, current directories, DOS names resolved to host paths, devices
//   pc/dos_files.cpp   the handle table and the file functions
//   pc/dos_memory.cpp  the memory arena
//   pc/dos_exec.cpp    program execution and its exit code
#pragma once
#include <cstdint>
#include <string>

#include "pc/regs.h"

namespace pc::dos {

// --- paths (pc/dos_paths.cpp) -------------------------------------------------------------------

enum class Device : uint8_t { none, nul, con, lpt1, lpt2, lpt3 };

// A DOS name resolved against the drives and the current directories.
struct ResolvedPath {
    uint16_t error = 0;  // 0 when resolved; 3 when a directory on the way is missing
    int drive = 2;       // 0 A: .. 25 Z:
    Device device = Device::none;
    std::string host;      // absolute host path (the existing entry's case when found)
    std::string dos_name;  // last component as the host names it (for find first)
    bool at_root = false;  // the name is the drive's root itself
};

// `name` ends at its zero byte (at most 255 characters are read).
ResolvedPath resolve(const char* name);
std::string lpt_file(Device printer);  // the MOS_LPTn host file; empty when unset
const char* device_name(Device device);
int current_drive();
std::string host_directory_of(int drive);  // host path of a drive's current directory

void paths_start();
void select_drive(Regs& r);      // 0Eh
void get_drive(Regs& r);         // 19h
void change_directory(Regs& r);  // 3Bh
void get_directory(Regs& r);     // 47h

// Case-insensitive comparison of file names, as DOS's upper-cased names compare (ASCII only).
bool same_name(const std::string& a, const std::string& b);

// --- files (pc/dos_files.cpp) -------------------------------------------------------------------

void files_start();
void files_stop();                 // closes every open handle
void set_dta(Regs& r);             // 1Ah
void create_file(Regs& r);         // 3Ch
void open_file(Regs& r);           // 3Dh
void close_file(Regs& r);          // 3Eh
void read_file(Regs& r);           // 3Fh
void write_file(Regs& r);          // 40h
void delete_file(Regs& r);         // 41h
void seek_file(Regs& r);           // 42h
void device_information(Regs& r);  // 44h
void find_first(Regs& r);          // 4Eh
void rename_file(Regs& r);         // 56h (AL 01h: replacing)
void commit_file(Regs& r);         // 68h
void create_unique_file(Regs& r);  // 5Ah
void lock_region(Regs& r);         // 5Ch

// --- injected faults (pc/dos.cpp) ----------------------------------------------------------------

// The byte count a file write may write now (the test face's short write and full disk), and
// what the write then used of it.
uint32_t write_allowance(uint32_t requested);
void count_written(uint32_t written);

// --- memory (pc/dos_memory.cpp) -----------------------------------------------------------------

void memory_start();
void allocate(Regs& r);  // 48h
void release(Regs& r);   // 49h
void resize(Regs& r);    // 4Ah

// --- exec (pc/dos_exec.cpp) ---------------------------------------------------------------------

void exec(Regs& r);             // 4Bh
void child_exit_code(Regs& r);  // 4Dh

inline void fail(Regs& r, uint16_t error) {
    r.carry = true;
    r.ax = error;
}
inline void succeed(Regs& r) {
    r.carry = false;
}

}  // namespace pc::dos
