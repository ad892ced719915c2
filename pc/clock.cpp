// The machine's clock: host, virtual (MOS_CLOCK) or stepped (tests).
//
// Sections: calendar arithmetic / the setting / reading the clock / start / test face.
//
// The virtual and the stepped clock keep the moment as milliseconds since 1980-01-01 00:00, the
// first day DOS knows, and turn it back into a calendar date only when read.
#include "pc/clock.h"

#include <string>
#include <string_view>

#include "pc/host/host_clock.h"
#include "pc/host/host_runtime.h"
#include "pc/machine.h"
#include "pc/settings.h"

namespace pc {

namespace {

// --- calendar arithmetic -------------------------------------------------------------------------

constexpr int64_t ms_per_day = 86400000;
constexpr int days_1980_from_0000 = 723120;  // days from 0000-03-01 (proleptic) to 1980-01-01

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

// Days since 0000-03-01 of a civil date (March-based years put the leap day last).
int64_t civil_days(int y, int m, int d) {
    if (m <= 2) --y;
    int64_t era = y / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

int64_t days_since_1980(int y, int m, int d) { return civil_days(y, m, d) - days_1980_from_0000; }

DosDateTime from_ms_since_1980(int64_t ms) {
    int64_t days = ms / ms_per_day;
    int64_t in_day = ms % ms_per_day;
    int64_t z = days + days_1980_from_0000;
    int64_t era = z / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int d = int(doy - (153 * mp + 2) / 5 + 1);
    int m = int(mp < 10 ? mp + 3 : mp - 9);
    int y = int(yoe + era * 400 + (m <= 2 ? 1 : 0));
    DosDateTime t{};
    t.year = uint16_t(y);
    t.month = uint8_t(m);
    t.day = uint8_t(d);
    t.day_of_week = uint8_t((days + 2) % 7);  // 1980-01-01 was a Tuesday
    t.hour = uint8_t(in_day / 3600000);
    t.minute = uint8_t(in_day / 60000 % 60);
    t.second = uint8_t(in_day / 1000 % 60);
    t.hundredths = uint8_t(in_day / 10 % 100);
    return t;
}

int64_t to_ms_since_1980(const DosDateTime& t) {
    return days_since_1980(t.year, t.month, t.day) * ms_per_day +
           ((int64_t(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + int64_t(t.hundredths) * 10;
}

// --- the clock in force --------------------------------------------------------------------------

enum class Source { host, virtual_clock, stepped };

struct ClockState {
    Source source = Source::host;
    int64_t start_ms = 0;        // virtual: the MOS_CLOCK moment; stepped: the current moment
    double factor = 1.0;         // virtual: machine ms per host ms
    uint64_t host_start_ns = 0;  // virtual: host monotonic time when the virtual clock started
    uint64_t elapsed_base_ms = 0;  // clock_elapsed_ms when the source last changed
    uint64_t stepped_elapsed_ms = 0;  // stepped: ms stepped since the switch
};
ClockState state;  // set by clock_start and the test face

uint64_t host_elapsed_ms() { return host::monotonic_ns() / 1000000u; }

uint64_t virtual_elapsed_ms() {
    uint64_t real_ns = host::monotonic_ns() - state.host_start_ns;
    return uint64_t(double(real_ns) / 1e6 * state.factor);
}

bool digits(std::string_view s, size_t at, size_t count, int& value) {
    if (at + count > s.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// A positive decimal number: digits, optionally a point and more digits.
bool parse_factor(std::string_view s, double& factor) {
    if (s.empty() || s.size() > 20) return false;
    double whole = 0, scale = 1;
    bool point = false, any_digit = false;
    for (char c : s) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            any_digit = true;
            if (point) {
                scale /= 10;
                whole += (c - '0') * scale;
            } else {
                whole = whole * 10 + (c - '0');
            }
        } else {
            return false;
        }
    }
    if (!any_digit || whole <= 0 || whole > 1e6) return false;
    factor = whole;
    return true;
}

}  // namespace

// --- the setting ---------------------------------------------------------------------------------

bool clock_parse_setting(std::string_view value, DosDateTime& start, double& factor) {
    // YYYY-MM-DDTHH:MM:SS[*FACTOR]
    int y, mo, d, h, mi, s;
    if (value.size() < 19 || !digits(value, 0, 4, y) || value[4] != '-' || !digits(value, 5, 2, mo) ||
        value[7] != '-' || !digits(value, 8, 2, d) || value[10] != 'T' || !digits(value, 11, 2, h) ||
        value[13] != ':' || !digits(value, 14, 2, mi) || value[16] != ':' || !digits(value, 17, 2, s))
        return false;
    if (y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 ||
        mi > 59 || s > 59)
        return false;
    double f = 1.0;
    if (value.size() > 19) {
        if (value[19] != '*' || !parse_factor(value.substr(20), f)) return false;
    }
    start = DosDateTime{uint16_t(y), uint8_t(mo), uint8_t(d), 0, uint8_t(h), uint8_t(mi), uint8_t(s), 0};
    start.day_of_week = uint8_t((days_since_1980(y, mo, d) + 2) % 7);
    factor = f;
    return true;
}

// --- reading the clock ---------------------------------------------------------------------------

DosDateTime clock_now() {
    switch (state.source) {
        case Source::virtual_clock: return from_ms_since_1980(state.start_ms + int64_t(virtual_elapsed_ms()));
        case Source::stepped: return from_ms_since_1980(state.start_ms);
        case Source::host: break;
    }
    host::LocalTime t = host::local_time_now();
    DosDateTime d{};
    d.year = uint16_t(t.year);
    d.month = uint8_t(t.month);
    d.day = uint8_t(t.day);
    d.day_of_week = uint8_t(t.day_of_week);
    d.hour = uint8_t(t.hour);
    d.minute = uint8_t(t.minute);
    d.second = uint8_t(t.second);
    d.hundredths = uint8_t(t.microseconds / 10000);
    return d;
}

uint64_t clock_elapsed_ms() {
    switch (state.source) {
        case Source::virtual_clock: return state.elapsed_base_ms + virtual_elapsed_ms();
        case Source::stepped: return state.elapsed_base_ms + state.stepped_elapsed_ms;
        case Source::host: break;
    }
    return host_elapsed_ms();
}

double clock_speed_factor() {
    switch (state.source) {
        case Source::virtual_clock: return state.factor;
        case Source::stepped: return 0;
        case Source::host: break;
    }
    return 1.0;
}

// --- start ---------------------------------------------------------------------------------------

namespace {

void use_virtual_clock(const DosDateTime& start, double factor) {
    uint64_t now = clock_elapsed_ms();
    state.source = Source::virtual_clock;
    state.start_ms = to_ms_since_1980(start);
    state.factor = factor;
    state.host_start_ns = host::monotonic_ns();
    state.elapsed_base_ms = now;
}

}  // namespace

void clock_start() {
    // A test chose its clock before the machine started; a virtual clock keeps running when the
    // machine is started again.
    if (state.source != Source::host) return;
    std::string value = setting("MOS_CLOCK", "host");
    if (value == "host") return;
    DosDateTime start{};
    double factor = 1.0;
    if (!clock_parse_setting(value, start, factor)) {
        std::string message = "MOS_CLOCK: \"" + value +
                              "\" is neither host nor a date and time YYYY-MM-DDTHH:MM:SS with an optional "
                              "*FACTOR (a positive number)\n";
        host::write_stderr(message.data(), message.size());
        host::exit_process(2, false);
    }
    use_virtual_clock(start, factor);
}

// --- test face -----------------------------------------------------------------------------------

namespace test {

void clock_set_stepped(const DosDateTime& start) {
    uint64_t now = clock_elapsed_ms();
    state.source = Source::stepped;
    state.start_ms = to_ms_since_1980(start);
    state.elapsed_base_ms = now;
    state.stepped_elapsed_ms = 0;
}

void clock_set_virtual(const DosDateTime& start, double factor) {
    use_virtual_clock(start, factor);
}

void clock_step_ms(uint32_t ms) {
    if (state.source != Source::stepped) return;
    state.start_ms += ms;
    state.stepped_elapsed_ms += ms;
}

bool clock_is_stepped() { return state.source == Source::stepped; }

}  // namespace test

}  // namespace pc
