// The kit's DOS file layer: thin operations over DOS file handles that report every failed DOS
// call in one line on the local console and then hand back "no result" (-1), the current file
// name those reports show, and whole DOS memory blocks outside the program heap.
//
// Sections: the call record and the current file name / handle operations / memory blocks.
#pragma once
#include <cstdint>
#include <string_view>

#include "formats/counted_string.h"
#include "pc/regs.h"

using dos_handle = int16_t;  // a DOS file handle; -1 is no handle
constexpr dos_handle no_handle = -1;

// --- The call record and the current file name -------------------------------------------------

// The register set every reporting DOS call goes through. After a failed call AX holds 0FFFFh.
extern pc::Regs dos_call_record;

// The name of the file the kit works on: set by every operation that takes a name, shown in the
// DOS error report and in the "Can't open: " message. Handle operations leave it as it was, so
// their reports name the file last stored.
extern counted_string<64> current_file_name;

// Performs the DOS call in `record`. When DOS sets the carry flag, writes
// " DOS error [word] on file [name] " and a line end on the local console and sets AX to -1.
void dos_call(pc::Regs& record = dos_call_record);

// The error word of the report line: "file not found", "dir not found", "too many open files",
// "access denied", or the code in decimal.
counted_string<24> dos_error_word(uint16_t code);

// Stores at most 64 characters of `name` as the current file name, trailing characters of code
// 32 or less removed; a name that leaves nothing names the DOS null device "Nul".
void set_dos_name(std::string_view name);

// --- Handle operations --------------------------------------------------------------------------

bool dos_exists(std::string_view name);                // find first, plain files only; no report
dos_handle dos_open(std::string_view name, uint8_t access);  // 0 read, 1 write, 2 both; deny none
// One attempt at dos_open's call that reports nothing and leaves the current file name alone: for
// a file the caller only takes when it is there and may ask for again later the usual way.
dos_handle dos_open_quietly(std::string_view name, uint8_t access);
dos_handle dos_create(std::string_view name);          // an existing file is emptied
// A new file of a name nobody has, in `directory` (ending in a backslash or a colon, or empty for
// the current directory); `name` becomes its whole path. No other program ever opens it by
// chance, as one may a fixed temporary name.
dos_handle dos_create_unique(std::string_view directory, counted_string<64>& name);
int32_t dos_read(dos_handle handle, void* buffer, uint16_t count);         // bytes read or -1
// Reads until the end of the file or until `limit` bytes are in; a refused read ends it there.
int read_up_to(dos_handle handle, uint8_t* to, int limit);
int32_t dos_write(dos_handle handle, const void* buffer, uint16_t count);  // bytes written or -1
// Moves the file pointer: method 0 from the start, 1 from the current position, 2 from the end.
// The new position is left in DX:AX of the call record and returned (-1 when DOS refused).
int32_t dos_seek(dos_handle handle, int32_t offset, uint8_t method);
int32_t dos_seek_record(dos_handle handle, uint16_t index, uint16_t record_size, uint8_t method);
int32_t dos_position();                  // the position the last seek left; -1 after a failed one
void dos_seek_eof_mark(dos_handle handle);  // positions an open file for appending
void dos_close(dos_handle handle);       // no report
void dos_delete(std::string_view name);  // no report; a failure is ignored

// Replaces the whole file `name` with `head` and then `tail` (tail_count may be 0) through the
// machine's file replacement (pc/file_replacement.h): the bytes are written under
// replacement_name(name) in the same directory, committed to the disk and renamed over the old
// file in one step, and the directory is committed, so that the file is at every moment either
// the old one or the new one, whole. A failed call has written its report; a short write (a full
// disk) has not. On any failure the temporary file is removed, the old file stays as it was and
// false is returned. The new file keeps the old one's host permissions (and owner, where the host
// allows). Where the temporary cannot be made (a directory the program may not create files in)
// but the file can be written, it is overwritten in place instead and cut after the new bytes,
// with one warning line naming both files ("Warning: DOS error [access denied] on file
// [C:\N1\PCBOARD.$$$]: C:\N1\PCBOARD.SYS written in place!"), and true is returned.
bool dos_replace_file(std::string_view name, const void* head, uint16_t head_count,
                      const void* tail = nullptr, uint16_t tail_count = 0);
// `name` with the extension of its last part replaced by "$$$" (PCBOARD.SYS: PCBOARD.$$$).
counted_string<64> replacement_name(std::string_view name);

// --- DOS memory blocks --------------------------------------------------------------------------

// Takes (bytes + 15) / 16 paragraphs from DOS and stores segment:0 in `block`. When DOS has no
// room, writes "dos_getmem: can't allocate N bytes." and ends the program with exit code 99.
void dos_getmem(pc::FarPtr& block, uint16_t bytes);
// Gives the block back and nulls the pointer (nothing for a null pointer). When DOS refuses,
// writes "dos_freemem: dispose failure" and ends the program with exit code 99.
void dos_freemem(pc::FarPtr& block);
