// The host's clocks: local time through localtime_r, the monotonic clock for elapsed time.
#include "pc/host/host_clock.h"

#include <ctime>

namespace pc::host {

// Reads the kernel's clocks into a timespec and converts it to the caller's units: calendar fields
// for wall time, a single count for the monotonic clocks. The C library counts years from 1900 and
// months from 0, so both are shifted here.
LocalTime local_time_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday,
                     local.tm_hour,        local.tm_min,     local.tm_sec,  int(now.tv_nsec / 1000)};
}

uint64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

uint64_t coarse_monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

}  // namespace pc::host
