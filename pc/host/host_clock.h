// The host's clocks, as the machine's clock reads them: local wall time and a monotonic count.
#pragma once
#include <cstdint>

namespace pc::host {

struct LocalTime {
    int year, month, day;  // 1..12, 1..31
    int day_of_week;       // 0 Sunday .. 6 Saturday
    int hour, minute, second;
    int microseconds;      // 0..999999 within the second
};

LocalTime local_time_now();

// Nanoseconds since an arbitrary start (CLOCK_MONOTONIC): never steps back.
uint64_t monotonic_ns();
// Milliseconds on the same clock at the kernel's tick resolution: cheaper to read, for the
// local console's frame times.
uint64_t coarse_monotonic_ms();

}  // namespace pc::host
