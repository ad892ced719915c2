// The frame of a door run: the kit's initialisation, the command line, the remote or local start
// from PCBoard's files, and the orderly end with the exit summary and the write-backs.
#pragma once
#include <string_view>

// Program initialisation, after bind_local_screen and before the door's main body.
void kit_core_init();
void kit_io_init();

// First thing the door calls: the caller's data loaded, the port open, the status line drawn; or
// the program ends (usage error, missing files, invalid PCBOARD.SYS).
void kit_start();
// Last thing the door calls: the exit summary when the call has ended, hang-up, the user record and
// PCBOARD.SYS written back, the port released; exit code 0.
[[noreturn]] void kit_stop(bool show_sign_off);

// True when the environment variable (name cut to 20) holds exactly "ON" after its value is cut to
// 20 characters and upper-cased.
bool env_switch(std::string_view name);
// DOS break checking off, Ctrl-C to ignore_break, runtime_error_exit first on the exit chain.
void install_break_handling();
