// The host side of the run time: the process's end, standard error, the signals that become
// run-time errors or a hang-up, and where the program was loaded (for error addresses).
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc::host {

// Ends the process. `immediate` skips the C library's exit handlers (from a fault's path).
[[noreturn]] void exit_process(int code, bool immediate);

void write_stderr(const char* text, size_t length);

// The code address relative to the start of the executable or library that holds it, so that the
// same place gives the same figure on every run whatever address space randomisation does.
uintptr_t code_offset(const void* address);

// SIGSEGV/SIGBUS/SIGFPE call `fault(code, pc)` on an alternate stack (216, 216, 200); SIGINT and
// SIGPIPE are ignored; SIGHUP and SIGTERM raise the hang-up flag and wake the time slice.
using FaultFn = void (*)(int runtime_code, const void* fault_pc);
void install_signal_handling(FaultFn fault);
bool hangup_flag();
void set_hangup_flag_for_test(bool raised);

}  // namespace pc::host
