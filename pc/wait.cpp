// The multitasker's time slice: where the machine sleeps, and the hooks that run around it.
//
// Sections: hooks / device polls / wake requests / the time slice.
#include "pc/wait.h"

#include <cmath>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/host/host_clock.h"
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
uint64_t last_boundary_poll_ns = 0;  // host time of the last device poll run from a boundary
constexpr uint64_t boundary_poll_interval_ns = 1000000;  // 1 ms
// Reading the host clock costs more than a BIOS call itself, and output makes a boundary or more
// per character: the clock is looked at only every so many boundaries, 32 at first; twice as many
// after reads less than 20 us apart (up to 8192), 32 again after a read more than 100 us after
// the one before, so that slow boundaries bring it back at once.
unsigned boundaries_per_clock_read = 32;
uint64_t last_boundary_clock_ns = 0;  // host time of the last clock read at a boundary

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

unsigned boundaries_before_clock_read = 1;
unsigned boundaries_banked = 0;

[[gnu::noinline]] void run_device_polls(bool from_boundary) {
    boundaries_before_clock_read = boundaries_per_clock_read;
    boundaries_banked = 0;
    if (running_device_polls || device_polls.count == 0) return;
    uint64_t now_ns = host::monotonic_ns();
    if (from_boundary) {
        uint64_t gap_ns = now_ns - last_boundary_clock_ns;
        last_boundary_clock_ns = now_ns;
        if (gap_ns < 20000 && boundaries_per_clock_read < 8192) boundaries_per_clock_read *= 2;
        else if (gap_ns > 100000) boundaries_per_clock_read = 32;
        if (now_ns - last_boundary_poll_ns < boundary_poll_interval_ns) return;
    }
    last_boundary_poll_ns = now_ns;
    running_device_polls = true;
    for (int i = 0; i < device_polls.count; ++i) device_polls.hooks[i]();
    running_device_polls = false;
}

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
            if (!input_since_slice) run_device_polls(false);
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
    run_device_polls(false);
    // The polls started the boundaries' count again: the 8259 is asked whatever it stands at.
    machine_boundary_asking_pic();
    input_since_slice = false;  // what came until now the program sees after this slice
}

}  // namespace pc
