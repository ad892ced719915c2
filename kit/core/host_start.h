// Start-up from a BBS host's drop file: a command line whose SYSTEM_DIR names DOOR32.SYS,
// DOOR.SYS, DORINFOn.DEF or PCBOARD.SYS by its path. The drop file's values become the
// PCBOARD.SYS image and the caller's data that the rest of the kit reads; PCBOARD.DAT is read
// when the drop file's directory has one, else its settings keep their defaults; the USERS file
// is never read or written; the caller log is the file ACDOOR_CALLER_LOG names, or none.
#pragma once
#include <string_view>

// False when the second argument names no drop file (PCBoard's own start). Otherwise the caller's
// data are loaded; a drop file the door cannot run from ends the program (a message on the local
// screen, on standard error and in the caller log, exit code 1, nothing written).
bool read_host_drop_file();
// Ends the program as for a drop file the door cannot run from, with `why` as the reason.
[[noreturn]] void refuse_drop_file(std::string_view why);
// Before a named PCBOARD.SYS goes back to its host: the time fields the door set to its own
// working values (log-on minute, adjustment, time allowed, added time, credits) are put back as
// the host wrote them; the minutes left field keeps the door's last figure.
void give_back_host_time_fields();
// Wires COM1 to the caller as the drop file says, unless MOS_COM1 names another line: DOOR32.SYS's
// handle (fd:N, or standard input and output), standard input and output for the other drop
// files. MOS_COM1=dropfile,OPTIONS keeps this choice and adds the line options (telnet, utf8).
void wire_host_line();
