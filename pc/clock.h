// The machine's clock: what DOS int 21h functions 2Ah and 2Ch and the BIOS tick read.
// Three sources: the host clock (local time), MOS_CLOCK's virtual clock (a start date and time
// running FACTOR times real speed), and the test face's stepped clock, which only moves when a
// test steps it or a time slice passes (one tick, 55 ms, per time slice).
#pragma once
#include <cstdint>
#include <string_view>

namespace pc {

struct DosDateTime {
    uint16_t year;        // 1980..2099
    uint8_t month;        // 1..12
    uint8_t day;          // 1..31
    uint8_t day_of_week;  // 0 Sunday .. 6 Saturday
    uint8_t hour;         // 0..23
    uint8_t minute;       // 0..59
    uint8_t second;       // 0..59
    uint8_t hundredths;   // 0..99
};

DosDateTime clock_now();

// Milliseconds on the machine's clock since an arbitrary start; monotonic, follows the virtual and
// the stepped clock (used for the time-outs of the machine's devices).
uint64_t clock_elapsed_ms();

// How fast the machine's clock runs against the host's: 1 on the host clock, FACTOR on MOS_CLOCK's
// virtual clock, 0 on the stepped clock (it does not run by itself).
double clock_speed_factor();

// MOS_CLOCK's virtual form YYYY-MM-DDTHH:MM:SS[*FACTOR] (FACTOR a positive decimal number, default
// 1): false when the text is not of that form or names no real moment between 1980 and 2099.
bool clock_parse_setting(std::string_view value, DosDateTime& start, double& factor);

// One BIOS clock tick, the resolution of the DOS clock.
constexpr uint32_t tick_ms = 55;

namespace test {
// Switches to the stepped clock at the given moment; it moves only through clock_step_ms and
// through time slices (one tick each).
void clock_set_stepped(const DosDateTime& start);
void clock_step_ms(uint32_t ms);
// Switches to a virtual clock at the given moment, running `factor` times real speed, as
// MOS_CLOCK's virtual form does.
void clock_set_virtual(const DosDateTime& start, double factor);
bool clock_is_stepped();
}  // namespace test

}  // namespace pc
