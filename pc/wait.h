// The multitasker's time slice, where the machine sleeps, and the hooks around it.
//
// time_slice() first runs the before-wait hooks (flush coalesced output, draw the screen), then
// blocks in poll() until host input arrives on a watched descriptor, a requested wake-up is due, or
// one DOS clock tick (55 ms) has passed (or, for a wait that said so, until its own next moment);
// then it runs the device polls and delivers interrupts. Carrier loss on a socket or pipe is host
// input too (end of file, hang-up), so it wakes the slice at once. On the stepped clock it does
// not sleep: it polls without waiting and steps the clock one tick.
#pragma once
#include <cstdint>

namespace pc {

void time_slice();

using Hook = void (*)();
void add_before_wait_hook(Hook hook);  // runs at the start of every time slice and at exit
void add_device_poll(Hook hook);       // a device looks at the host (non-blocking)

// Runs every device poll now (a poll that touches a port does not poll again). The time slice
// runs them each time; machine boundaries run them too, no more than every 1 ms of host time
// (pc/cpu.cpp keeps that count), so that a caller's byte raises its interrupt while the kit is
// busy sending.
void run_device_polls();

// The next time slice returns no later than this many ms from now (a device's own time-out).
void request_wake_within_ms(uint32_t ms);

// A wait that has nothing to do for the next `ms` of machine time but look at its inputs (keys,
// the caller's bytes, carrier) says so before it gives up its time slice: that one slice then
// sleeps until host input, a device's wake request, or the ms have passed, instead of one tick.
// When input reached a device since the slice before (the wait has not looked at it yet) the slice
// only looks and returns. The stepped clock still steps one tick.
void next_slice_may_sleep_ms(uint32_t ms);

// A device took input the program has not seen yet: a key into the BIOS buffer, a byte into a
// UART's receive buffer, a change of carrier. Cleared when a time slice returns.
void note_device_input();

// Time slices taken since the process started (a device tells a program that waits by itself
// from one that only polls).
uint64_t time_slices_taken();

// Runs the before-wait hooks now (at exit, before a child process takes the terminal).
void run_before_wait_hooks();

}  // namespace pc
