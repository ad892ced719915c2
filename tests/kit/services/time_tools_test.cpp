// Time slices, delays on the stepped clock, the time of day and the date and time texts.
#include "kit/services/time_tools.h"

#include "pc/wait.h"
#include "services_fixture.h"

namespace {

// Drives the time helpers against a clock the test sets itself, so most waits are counted in ticks
// and cost no real time. The base fixture starts the machine, start_at then puts the stepped clock
// at a chosen moment, and the helpers read that clock or advance it by giving up time slices.
// Elapsed milliseconds are taken as differences, because only the change across a call matters.
// One test uses the virtual clock instead, to show that a delay there sleeps and does not spend a
// slice per tick.
class TimeTools : public services_test::MachineTest {
protected:
    // The 0 between day and hour fills the day of the week, which no check in these tests reads.
    void start_at(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                  uint8_t second, uint8_t hundredths = 0) {
        pc::test::clock_set_stepped({year, month, day, 0, hour, minute, second, hundredths});
    }
};

TEST_F(TimeTools, GiveUpTimeFindsTheMultitaskerOnce) {
    start_at(2026, 12, 23, 12, 0, 0);
    // This holds only if nothing earlier in the process has given up time, since the first call
    // settles the kind.
    EXPECT_EQ(multitasker_kind, multitasker_kind_value::undetected);
    give_up_time();
    EXPECT_EQ(multitasker_kind, multitasker_kind_value::desqview);
    // Each time slice moves the stepped clock by one tick.
    uint64_t before = pc::clock_elapsed_ms();
    give_up_time();
    EXPECT_EQ(pc::clock_elapsed_ms() - before, pc::tick_ms);
}

TEST_F(TimeTools, Delays) {
    struct Case {
        const char* what;
        uint8_t hour, minute, second;
        // The end_ fields below give the expected clock reading, cut to whole seconds, so an
        // overshoot of a tick or two does not show in them.
        int32_t ms;
        uint8_t end_hour, end_minute, end_second;
        uint8_t end_day;
    } cases[] = {
        {"2000 ms at 23:59:59 ends at midnight", 23, 59, 59, 2000, 0, 0, 0, 24},
        {"one second", 10, 0, 0, 1000, 10, 0, 1, 23},
        {"0 ms still gives up the slice once", 10, 0, 0, 0, 10, 0, 0, 23},
    };
    for (const auto& c : cases) {
        start_at(2026, 12, 23, c.hour, c.minute, c.second);
        uint64_t before = pc::clock_elapsed_ms();
        delay_ms(c.ms);
        uint64_t waited = pc::clock_elapsed_ms() - before;
        pc::DosDateTime now = pc::clock_now();
        EXPECT_EQ(now.day, c.end_day) << c.what;
        EXPECT_EQ(now.hour, c.end_hour) << c.what;
        EXPECT_EQ(now.minute, c.end_minute) << c.what;
        EXPECT_EQ(now.second, c.end_second) << c.what;
        // Even a 0 ms delay costs one whole tick.
        EXPECT_GE(waited, pc::tick_ms) << c.what;
        // The cap of 1000 fits the table's one longer case: 2000 ms asked at 23:59:59 stops at
        // midnight, 1000 ms later. Two ticks are allowed on top because the stepped clock moves in
        // whole ticks.
        EXPECT_LE(waited, uint64_t(c.ms < 1000 ? c.ms : 1000) + 2 * pc::tick_ms) << c.what;
    }
}

TEST_F(TimeTools, HowLongAWaitMayGiveUpItsTime) {
    struct Case {
        const char* what;
        // Counted from the same midnight as now, so it may exceed the day's 86400000 ms. For
        // 86400500 at 86399000 the answer is the 1000 ms left until midnight, not 1500.
        int64_t end;
        int32_t now;
        int32_t ms;
    } cases[] = {
        {"the first reading above the end is the next hundredth", 1000, 0, 1010},
        {"an end between hundredths", 1005, 1000, 10},
        {"midnight comes first", 86400500, 86399000, 1000},
        {"already past", 500, 600, 0},
    };
    // The reading must be strictly above the end and the clock shows hundredths: from 0 an end of
    // 1000 needs 1010, and from 1000 an end of 1005 needs 10.
    for (const auto& c : cases) EXPECT_EQ(ms_until_past(c.end, c.now), c.ms) << c.what;
}

TEST_F(TimeTools, ADelayOnARunningClockSleepsToItsEndOrMidnight) {
    pc::test::clock_set_virtual({2026, 12, 23, 0, 23, 59, 59, 0}, 20);
    uint64_t before = pc::clock_elapsed_ms();
    uint64_t slices = pc::time_slices_taken();
    delay_ms(2000);
    // Half of the 2000 ms asked is enough, since midnight is one second away.
    EXPECT_GE(pc::clock_elapsed_ms() - before, 1000u);
    EXPECT_EQ(pc::clock_now().day, 24);
    EXPECT_LE(pc::time_slices_taken() - slices, 3u) << "not one slice per tick";
}

TEST_F(TimeTools, TimeOfDay) {
    start_at(2026, 12, 23, 9, 5, 7, 45);
    EXPECT_EQ(minute_of_day(), 9 * 60 + 5);
    EXPECT_EQ(seconds_of_day(), 9 * 3600 + 5 * 60 + 7);
    // Hundredths count ten milliseconds each, so 45 adds 450: 32707 s gives 32707450.
    EXPECT_EQ(ms_of_day(), (9 * 3600 + 5 * 60 + 7) * 1000 + 450);
    start_at(2026, 12, 23, 23, 59, 59, 99);
    // The day's highest reading, one hundredth short of 86400000.
    EXPECT_EQ(ms_of_day(), 86399990);
}

TEST_F(TimeTools, DateAndTimeTexts) {
    struct Case {
        uint16_t year;
        uint8_t month, day, hour, minute;
        const char* date;
        const char* yymmdd;
        const char* time;
    } cases[] = {
        {2005, 1, 2, 9, 5, "01-02-05", "050102", "09:05"},
        {1999, 12, 31, 23, 59, "12-31-99", "991231", "23:59"},
        {2026, 7, 4, 0, 0, "07-04-26", "260704", "00:00"},
    };
    for (const auto& c : cases) {
        // The 30 seconds show that the time text cuts and does not round: 23:59:30 stays "23:59".
        start_at(c.year, c.month, c.day, c.hour, c.minute, 30);
        EXPECT_EQ(date_text().view(), c.date);
        EXPECT_EQ(today_yymmdd().view(), c.yymmdd);
        EXPECT_EQ(time_text().view(), c.time);
    }
}

}  // namespace
