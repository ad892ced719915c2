// Replacing a whole file through DOS calls, the one way the programs put a file of theirs in place
// (the kit's PCBOARD.SYS, acindex's board list and ac.idx): the new bytes are written under a
// temporary name in the file's own directory (3Ch, 40h), committed to the disk (68h) and closed,
// and the temporary then takes the file's name with the machine's replacing rename (56h AL=01),
// which commits the directory as well. A program that opens the file at any moment finds the old
// one or the new one, each whole, and after a crash the name holds one of the two. The new file
// keeps the old one's permissions on the host, and its owner and group where the host allows.
//
// The steps are separate, so that a file can be written piece by piece, several files can be put
// in place in an order of the caller's choosing, and every caller reports a failure in its own
// words: nothing here writes anything on a screen. A failed step leaves its DOS error (or
// replacement_disk_full for a write that DOS took only in part) in the record.
#pragma once
#include <cstdint>
#include <string_view>

namespace pc {

enum class replacement_step : uint8_t { none, create, write, commit, rename };

constexpr uint16_t replacement_disk_full = 0xFFFF;  // the error of a write DOS took only in part

struct file_replacement {
    char name[65] = {};       // the file being replaced, ASCIIZ (64 characters at most)
    char temporary[65] = {};  // where the new bytes go, in the same directory
    int16_t handle = -1;      // the temporary, open from replacement_start to replacement_commit
    bool temporary_made = false;                       // the temporary exists under its name
    replacement_step failed = replacement_step::none;  // the first step that failed
    uint16_t error = 0;                                // its DOS error
};

// Creates the temporary (3Ch, normal attributes; a file left under that name by a run that was cut
// short is emptied). False when DOS refused it.
bool replacement_start(file_replacement& r, std::string_view name, std::string_view temporary);
// Appends `count` bytes to the temporary (count 0 writes nothing). False once a write failed.
bool replacement_write(file_replacement& r, const void* bytes, uint16_t count);
// 68h, then 3Eh: the bytes are on the disk and the temporary is closed. Only the commit can fail:
// once it has succeeded a refused close loses nothing.
bool replacement_commit(file_replacement& r);
// 56h AL=01h: the committed temporary takes the file's name in one step.
bool replacement_put_in_place(file_replacement& r);
// Closes the temporary if it is open and deletes it if it exists: the file stays as it was. Safe
// to call in any state, and after a success (then nothing is left to do).
void replacement_abandon(file_replacement& r);

}  // namespace pc
