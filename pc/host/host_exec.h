// The host side of DOS program execution: a child process on the host's terminal, started
// directly (never through a shell command line), waited for.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pc::host {

struct ChildResult {
    bool started = false;  // false: the program could not be started (error holds the DOS error)
    uint16_t error = 0;
    uint8_t exit_code = 0;   // its exit status, or the number of the signal that ended it
    bool signalled = false;  // it was ended by a signal
};

// Runs `program` with `arguments` (argument 0 included) in `directory`, with the host's stdin,
// stdout, stderr and environment, and waits for it to end.
ChildResult run_child(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& directory);

}  // namespace pc::host
