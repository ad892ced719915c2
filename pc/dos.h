// MS-DOS services through int 21h with a register record. Names and buffers are passed through
// Regs::ds_dx (and the exec parameter block through Regs::es_bx); on failure DOS sets the carry
// flag and leaves the DOS error code in AX, as the real one does.
//
// Functions answered: 0Eh/19h drive, 25h/35h vectors, 2Ah date, 2Ch time, 33h break flag,
// 3Bh/47h directory, 3Ch create, 3Dh open, 3Eh close, 3Fh read, 40h write, 41h delete, 42h seek,
// 44h device information, 48h/49h/4Ah memory, 4Bh exec, 4Ch exit, 4Eh find first, 56h rename,
// 5Ah create unique file, 68h commit file, E4h (the other multitasker's probe: answered AL=0, nothing there).
// 56h with AL=01h is this machine's own replacing rename: an existing new name is replaced in
// one step (DOS's 56h, AL=00h, refuses it), so a file written under a temporary name takes the
// place of the old one without a moment in which neither, or half of one, is there; the new file
// keeps the old one's host permissions, and its owner where the host allows.
// Also 1Ah (set the disk transfer area find first fills), 4Dh (exit code of the last child),
// 5Ch (lock and unlock a region: never waits, a region held elsewhere is error 33).
//
// Where the PC passes a second address, Regs has no pointer of its own for it: 47h writes the
// directory into the buffer Regs::ds_dx stands for (DS:SI on the PC), and 56h takes the new name
// through Regs::es_bx (ES:DI on the PC). 25h takes the handler (an InterruptHandler) through
// Regs::ds_dx and 35h hands it back through Regs::es_bx.
//
// Devices, in any directory and with any extension: NUL, CON, PRN (= LPT1), LPT1..LPT3. A printer
// appends to the host file MOS_LPTn names; while that is unset the printer is absent: find first
// does not see it and an open fails with error 2.
#pragma once
#include <cstdint>

#include "pc/regs.h"

namespace pc {

void int21(Regs& r);

// DOS error codes, as AX holds them after a failed call.
enum DosError : uint16_t {
    dos_invalid_function = 1,
    dos_file_not_found = 2,
    dos_path_not_found = 3,
    dos_too_many_open_files = 4,
    dos_access_denied = 5,
    dos_invalid_handle = 6,
    dos_arena_trashed = 7,
    dos_not_enough_memory = 8,
    dos_invalid_block = 9,
    dos_invalid_access = 12,
    dos_invalid_drive = 15,
    dos_not_same_device = 17,
    dos_no_more_files = 18,
    dos_write_fault = 29,
    dos_read_fault = 30,
    dos_sharing_violation = 32,
    dos_lock_violation = 33,
    dos_sharing_buffer_exceeded = 36,
};

// The DOS handle table has room for this many handles, the first five being the standard devices
// (0 CON in, 1 CON out, 2 CON err, 3 AUX, 4 PRN), as FILES=20 gives a DOS program.
constexpr int dos_handle_limit = 20;

// The parameter block of 4Bh AL=0 (load and execute), through Regs::es_bx; DS:DX names the
// program (a DOS or host path: it is run directly, never through a shell). The command tail is
// split at blanks into the child's arguments, as they are, and the child gets the host's
// environment; 4Dh then gives its exit code in AL (AH 0, or 1 when a signal ended it, AL then
// the signal's number). A program that cannot be started is carry and error 2.
struct ExecParameterBlock {
    uint16_t environment_segment = 0;        // 0: the parent's environment (the only kind)
    const uint8_t* command_tail = nullptr;   // length byte, that many characters, CR; null: empty
};

// Program execution (4Bh) hands the terminal to the child: `before` runs first (the local console
// leaves raw mode, coalesced output is flushed), `after` when the child has ended.
void add_exec_hooks(void (*before)(), void (*after)());

}  // namespace pc

namespace pc::test {
// Injected DOS failures, for the kit's failure paths.
// The next `times` calls of AH=function fail, once `after` calls of it have succeeded.
void dos_fail(uint8_t function, uint16_t error, int times = 1, int after = 0);
void dos_short_write(uint16_t bytes);       // the next write to a file writes at most this many bytes
void dos_disk_full_after(uint32_t bytes);   // file writes beyond this many more bytes come back short
void dos_reset_faults();
}  // namespace pc::test
