// The drop files of today's BBS hosts (DOOR32.SYS, DOOR.SYS, DORINFO1.DEF / DORINFOn.DEF) read into
// one small record, and the file name that tells which one a command line names. Each reader is a
// pure parse from the file's bytes: lines by number only, CR, LF or CR LF as line ends, a Ctrl-Z
// ending the text, spaces trimmed at both ends, lines the file lacks taking defaults.
//
// Sections: kinds / the record / parsing / the time left / the caller's line.
#pragma once
#include <cstdint>
#include <string_view>

#include "formats/counted_string.h"

// --- Kinds --------------------------------------------------------------------------------------

enum class drop_file_kind : uint8_t {
    none,         // not a drop file's name: SYSTEM_DIR is PCBoard's directory
    pcboard_sys,  // PCBOARD.SYS named by its path (a host that writes no PCBOARD.DAT or USERS)
    door32_sys,   // DOOR32.SYS
    door_sys,     // DOOR.SYS (GAP, 31 or 52 lines)
    dorinfo_def,  // DORINFO1.DEF .. DORINFOn.DEF (RBBS-PC)
};

// The kind the last part of `path` names (after the last '\', '/' or ':'), without regard to case.
drop_file_kind drop_file_kind_of(std::string_view path);
// "DOOR32.SYS", "DOOR.SYS", "DORINFO1.DEF", "PCBOARD.SYS" or "" for the messages.
std::string_view drop_file_label(drop_file_kind kind);

// --- The record ---------------------------------------------------------------------------------

constexpr int32_t drop_no_handle = -2;  // the file carries no handle (every kind but DOOR32.SYS)

// The widths of PCBoard's fields that the drop file's names go into: the full name and the first
// name of PCBOARD.SYS.
constexpr int drop_name_width = 25;
constexpr int drop_first_name_width = 15;

struct drop_file {
    drop_file_kind kind = drop_file_kind::none;
    // The texts as cleaned by clean_drop_text: the names cut at a word to their widths.
    counted_string<30> user_name;   // real name, else the alias; never empty after a good parse
    counted_string<20> first_name;  // the name's first word
    counted_string<24> city;        // DOOR.SYS line 11, DORINFO line 9; may be empty
    counted_string<13> phone_1;     // DOOR.SYS lines 12 and 13
    counted_string<13> phone_2;
    counted_string<8> speed_text;     // connect speed digits; empty when the file gives none or 0
    int32_t security = 0;             // 0 when the file gives none
    int32_t minutes_left = 0;         // at least 1 after a good parse, at most 32767
    int32_t node = 1;                 // from 1; the file's node, else 1
    int32_t record_number = 1;        // the host's user number, 1 when absent
    int32_t times_on = 0;             // DOOR.SYS line 16
    int32_t page_length = 0;          // DOOR.SYS line 21; 0 when absent
    bool graphics = false;            // ANSI (or better) caller
    bool seven_bit = false;           // DOOR.SYS "7E": a 7-bit even-parity caller
    bool local = false;               // COM0 (DOOR.SYS, DORINFO): the caller sits at the node
    int32_t comm_type = -1;           // DOOR32.SYS line 1: 0 local, 1 serial, 2 telnet; -1 absent
    int32_t handle = drop_no_handle;  // DOOR32.SYS line 2: the inherited descriptor, -1 none
};

// --- Parsing ------------------------------------------------------------------------------------

// Fills `out` from the file's bytes. A file the door cannot run from (empty, no caller's name,
// a number that is not one where the door needs it, minutes left 0 or less, a DOOR32.SYS comm
// type other than 0, 1 or 2) gives false and says why in `problem`, naming the line.
bool parse_drop_file(drop_file_kind kind, std::string_view bytes, drop_file& out,
                     counted_string<80>& problem);

// A text from a host's file as the door shows and logs it: control bytes (codes below 32, and 127)
// read as spaces, a run of spaces as one, none at either end. A text longer than `width` ends
// after the last whole word that fits, or at `width` when its first word alone is longer.
counted_string<80> clean_drop_text(std::string_view text, int width);

// Node number from a DORINFOn.DEF name: the digit 1..9, '0' for node 10; 1 for anything else.
int32_t dorinfo_node(std::string_view path);

// --- The time left -----------------------------------------------------------------------------

// What a descriptor the host left open is, as the machine reports it.
enum class handle_state : uint8_t { closed, socket, terminal, pipe, other };

// The minutes left a DOOR32.SYS gives, once `of_handle` (what its handle is) is known: line 9, or
// in WWIV's form, comm type 0 ("local") on a handle that is an open socket (the caller's own
// telnet socket; no other host writes that), line 9 in seconds, counted in whole minutes. A form
// misjudged that way can only give less time than the host allows, never more.
int32_t door32_minutes_left(const drop_file& drop, handle_state of_handle);

// --- The caller's line --------------------------------------------------------------------------

// The line a DOOR32.SYS names: the MOS_COM1 value to wire ("fd:N", "stdio", each followed by
// `options`), or an empty value for a local login (comm type 0 on handle 0 that is no socket).
// `of_handle` is what the handle is, `of_stdin` what descriptor 0 is. Handle 0 or 1 that is no
// socket means standard input and output. A handle that is closed or a plain file, handle 2
// (standard error is never the caller's line), handle 1 without a standard input, or comm type
// 1 (a serial port needs MOS_COM1 named by the sysop) gives false with the reason in `problem`.
bool door32_line(const drop_file& drop, handle_state of_handle, handle_state of_stdin,
                 std::string_view options, counted_string<64>& value, counted_string<80>& problem);
