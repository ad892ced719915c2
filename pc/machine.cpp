// Machine start and stop, in the order the pieces depend on each other.
//
// machine_stop may be entered again from a fault inside one of the stops (the fault's path calls
// it once more before the process ends): it then carries on with the pieces after the one that
// failed, so that the terminal is still restored.
#include "pc/machine.h"

#include "pc/wait.h"

namespace pc {

namespace {
bool started = false;   // machine_start has run, machine_stop has not yet begun
int stop_stage = 0;     // machine_stop: the next piece to stop (0 output, 1 serial, 2 console, 3 DOS)
bool stopping = false;  // machine_stop is under way
}  // namespace

void machine_start() {
    if (started) return;
    started = true;
    stopping = false;
    stop_stage = 0;
    clock_start();
    dos_start();
    serial_check_settings();  // every setting is checked before the console takes the terminal
    console_start();
    serial_start();
}

void machine_stop() {
    if (!started && !stopping) return;
    started = false;
    stopping = true;
    // Each stage is counted as done before it runs, so a stage that faults is not entered twice.
    while (stop_stage < 4) {
        switch (stop_stage++) {
            case 0: run_before_wait_hooks(); break;  // coalesced output, the last screen dump
            case 1: serial_stop(); break;
            case 2: console_stop(); break;
            case 3: dos_stop(); break;
        }
    }
    stopping = false;
}

}  // namespace pc
