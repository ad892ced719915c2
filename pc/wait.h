// The multitasker's time slice, where the machine sleeps, and the hooks around it.
//
// time_slice() first runs the before-wait hooks (flush coalesced output, draw the screen), then
// blocks in poll() until host input arrives on a watched descriptor, a requested wake-up is due, or
// one DOS clock tick (55 ms) has passed; then it runs the device polls and delivers interrupts.
// On the stepped clock it does not sleep: it polls without waiting and steps the clock one tick.
#pragma once
#include <cstdint>

namespace pc {

void time_slice();

using Hook = void (*)();
void add_before_wait_hook(Hook hook);  // runs at the start of every time slice and at exit
void add_device_poll(Hook hook);       // a device looks at the host (non-blocking)

// The device polls run at every time slice, and at machine boundaries no more than every 1 ms of
// host time, so that a caller's byte raises its interrupt while the kit is busy sending.
void run_device_polls(bool from_boundary);
// What a machine boundary runs: the device polls once so many boundaries have passed (counted
// here, without a call on the others).
extern unsigned boundaries_before_clock_read;
inline void boundary_device_polls() {
    if (--boundaries_before_clock_read == 0) run_device_polls(true);
}

// The next time slice returns no later than this many ms from now (a device's own time-out).
void request_wake_within_ms(uint32_t ms);

// Runs the before-wait hooks now (at exit, before a child process takes the terminal).
void run_before_wait_hooks();

}  // namespace pc
