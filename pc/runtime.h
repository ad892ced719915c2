// The program's run time, as a Pascal-style DOS run time gives it to a program:
//  - the exit-procedure chain: exit_proc is the head; halt() runs the chain (each procedure is
//    unhooked before it runs and may install the next), then ends the process with exit_code;
//  - run-time errors: a number and an error address (segment:offset), reported by halt as
//    "Runtime error N at SSSS:OOOO" when no exit procedure has cleared error_addr;
//  - the command line (param_count, param_str), the program heap with its largest free block,
//    and the default text output, which a program may rebind to its own writer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/regs.h"

namespace pc {

using ExitProc = void (*)();
extern ExitProc exit_proc;  // head of the exit chain; a procedure chains itself before the old head
extern int exit_code;       // what the process ends with; set by halt and runtime_error
extern FarPtr error_addr;   // address of the failing code after a run-time error, else null

// Runs the exit chain, then ends the process with `code`.
[[noreturn]] void halt(int code);
// Run-time error `code` (200 division by zero, 203 heap overflow, 216 general protection fault):
// sets exit_code and error_addr (from the caller's return address, see runtime.cpp) and halts.
[[noreturn]] void runtime_error(int code);

// Starts the machine (settings, clock, devices, signal handling, Ctrl-C ignored), runs the
// program's body, then halt(0). Returns only in tests that replace halt.
int run_program(int argc, char** argv, void (*program_main)());

// "--help" (or "-h", "-?") or "--version" (or "-V") as the only argument: writes `usage` or
// `version` on the host's standard output and returns true, before anything of the machine has
// started, so that the program ends with exit code 0 at once. Every other command line returns
// false and writes nothing.
bool answer_help_or_version(int argc, char** argv, std::string_view usage, std::string_view version);

int param_count();                     // arguments after the program name
std::string_view param_str(int index); // 0 is the program's path, 1.. the arguments

// The program heap: bounded by MOS_HEAP; an exhausted heap is run-time error 203.
void* heap_get(size_t bytes);
void heap_free(void* block, size_t bytes);
size_t heap_max_avail();  // the largest block heap_get can give now
size_t heap_avail();      // all free bytes

// The default text output ("Output"): every plain text write of the program goes here. Until a
// program rebinds it, it writes to DOS standard output (handle 1).
using TextWriter = void (*)(const char* text, size_t length);
void set_default_output(TextWriter writer);  // null restores DOS standard output
void write_output(std::string_view text);

// DOS standard output (handle 1), as int 21h function 40h writes it.
void write_dos_stdout(std::string_view text);

// SIGHUP or SIGTERM has reached the process (BBS software hanging up the door): every serial line
// reads this as carrier loss, so that the program ends the call in order.
bool hangup_signalled();

namespace test {
void heap_set_size(size_t bytes);  // a fresh heap of this size (tests of the heap-full paths)
// In place of ending the process, halt calls this (a test may longjmp or throw out of it); if it
// returns, the process ends as it would without it.
void set_halt_replacement(void (*replacement)(int code));
// Raises or lowers what hangup_signalled reports, as SIGHUP/SIGTERM would raise it.
void set_hangup_signalled(bool raised);
// The command line param_count and param_str report, as run_program would keep it (argv[0] is
// the program's path; the array must outlive its use).
void set_command_line(int argc, char** argv);
}  // namespace test

}  // namespace pc
