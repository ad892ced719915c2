// The multitasker's time slice: where the machine sleeps, and the hooks that run around it.
//
// Sections: hooks / device polls / wake requests / the time slice.
#include "pc/wait.h"

#include <cmath>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/host/host_wait.h"

namespace pc {

namespace {

constexpr int max_hooks = 16;

struct HookList {
    Hook hooks[max_hooks] = {};
    int count = 0;
};
HookList before_wait;   // add_before_wait_hook: flush output, draw the screen
HookList device_polls;  // add_device_poll: devices look at the host

bool running_before_wait = false;   // a hook that waits does not run the hooks again
bool running_device_polls = false;  // a poll that touches a port does not poll again

bool wake_requested = false;  // request_wake_within_ms since the last time slice
uint64_t wake_at_ms = 0;      // clock_elapsed_ms by which the next time slice returns

bool idle_hint = false;        // next_slice_may_sleep_ms since the last time slice
uint32_t idle_hint_ms = 0;     // how long that slice may sleep, machine ms
bool input_since_slice = false;  // note_device_input since the last time slice returned
uint64_t slices_taken = 0;       // time_slice calls, for time_slices_taken

void add_hook(HookList& list, Hook hook) {
    if (hook == nullptr) return;
    for (int i = 0; i < list.count; ++i) {
        if (list.hooks[i] == hook) return;
    }
    if (list.count < max_hooks) list.hooks[list.count++] = hook;
}

}  // namespace

// --- hooks ---------------------------------------------------------------------------------------

void add_before_wait_hook(Hook hook) { add_hook(before_wait, hook); }

void add_device_poll(Hook hook) { add_hook(device_polls, hook); }

void run_before_wait_hooks() {
    if (running_before_wait) return;
    running_before_wait = true;
    for (int i = 0; i < before_wait.count; ++i) before_wait.hooks[i]();
    running_before_wait = false;
}

// --- device polls --------------------------------------------------------------------------------

void run_device_polls() {
    if (running_device_polls) return;
    running_device_polls = true;
    for (int i = 0; i < device_polls.count; ++i) device_polls.hooks[i]();
    running_device_polls = false;
}

namespace {
// The time slice's polls: the boundaries count towards their next from here.
void poll_devices_at_slice() {
    run_device_polls();
    restart_boundary_polls();
}
}  // namespace

// --- wake requests -------------------------------------------------------------------------------

void request_wake_within_ms(uint32_t ms) {
    uint64_t at = clock_elapsed_ms() + ms;
    if (!wake_requested || at < wake_at_ms) wake_at_ms = at;
    wake_requested = true;
}

void next_slice_may_sleep_ms(uint32_t ms) {
    idle_hint = true;
    idle_hint_ms = ms;
}

void note_device_input() { input_since_slice = true; }

uint64_t time_slices_taken() { return slices_taken; }

// --- the time slice ------------------------------------------------------------------------------

void time_slice() {
    ++slices_taken;
    run_before_wait_hooks();
    if (test::clock_is_stepped()) {
        host::wait_fds(0);
        test::clock_step_ms(tick_ms);
    } else {
        // A wait that named its next moment sleeps until then; any other sleeps one tick, the
        // longest that a loop which looks at the clock by itself may take to see it move.
        uint64_t machine_ms = tick_ms;
        if (idle_hint) {
            // Before a long sleep the devices look once more: what they find the wait sees first.
            if (!input_since_slice) poll_devices_at_slice();
            machine_ms = input_since_slice ? 0 : idle_hint_ms;
        }
        if (wake_requested) {
            uint64_t now = clock_elapsed_ms();
            uint64_t due = wake_at_ms > now ? wake_at_ms - now : 0;
            if (due < machine_ms) machine_ms = due;
        }
        // A virtual clock running FACTOR times faster sleeps FACTOR times shorter in host time.
        double real_us = double(machine_ms) * 1000.0 / clock_speed_factor();
        host::wait_fds(uint64_t(std::ceil(real_us)));
    }
    idle_hint = false;
    if (wake_requested && clock_elapsed_ms() >= wake_at_ms) wake_requested = false;
    poll_devices_at_slice();
    machine_boundary();
    input_since_slice = false;  // what came until now the program sees after this slice
}

}  // namespace pc
