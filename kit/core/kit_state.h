// The run-wide state of a door run: the run mode, the command-line values, the flag that says the
// call has ended, and the caller's data derived from PCBOARD.SYS and the USERS record. Start-up
// sets most of it once; each field says who sets it.
#pragma once
#include <cstdint>

#include "formats/counted_string.h"

// --- Run mode and command line (start-up) -------------------------------------------------------

extern counted_string<20> program_name;      // "Postern"; kit_start makes it "Mosaic", the door its own
extern counted_string<50> config_file_name;  // first argument: the door settings file
extern counted_string<50> system_dir;        // second argument: PCBoard's directory (3 characters lose the last)
// The shell's two names keep their whole value, as long as DOS takes them: a directory as GetDir
// gives it (drive, colon, backslash and at most 63 characters) and a program name of up to 255.
constexpr int start_dir_limit = 66;
constexpr int comspec_limit = 255;
extern counted_string<start_dir_limit> start_dir;  // current directory when kit_start runs (empty
                                                   // when DOS cannot name it); the shell returns there
extern counted_string<comspec_limit> comspec_path;  // COMSPEC; empty when unset
extern char mode_letter;                     // '-' or the first character of the third argument; 'K' when local
extern bool no_more_prompts;                 // third argument of two characters ending in 'G'
extern bool local_mode;                      // last argument is exactly "LOCAL"

// --- A BBS host's drop file (start-up) ----------------------------------------------------------

extern bool host_run;           // started from a drop file named by its path: USERS, $DOOR.BAT and
                                // EVENT.SYS are the host's and never written, the caller log is
                                // ACDOOR_CALLER_LOG or none
extern bool foreign_drop_file;  // DOOR32.SYS, DOOR.SYS or DORINFOn.DEF: PCBOARD.SYS is only the
                                // image in memory and is never written either

// --- The run (start-up, the kit's waits, shutdown) ----------------------------------------------

extern bool call_ended_abnormally;  // carrier lost, time up, keyboard time-out, sysop's disconnect; never cleared
extern bool event_ran;              // the exit summary found the scheduled event due
extern int16_t exit_phase;          // -99; -77 once the exit summary has run
extern bool debug_log;              // the debug log is open

// --- The caller (read_pcboard_sys, load_user, the local set-up) ---------------------------------

extern counted_string<30> user_name;     // full name trimmed (load_user); "SYSOP" when local
extern counted_string<20> first_name;    // first name trimmed (read_pcboard_sys); "SYSOP" when local
extern counted_string<4> language_ext;   // language field trimmed (read_pcboard_sys)
extern counted_string<8> connect_text;   // connect speed trimmed (read_pcboard_sys); "Local" when local
extern uint16_t user_security;           // security level in force (load_user)
extern bool graphics_mode;               // graphics code 'Y' (read_pcboard_sys, the local set-up)
