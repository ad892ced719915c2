// The machine's clock: MOS_CLOCK's form, the virtual clock's speed, the stepped clock's calendar.
#include "pc/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "pc/machine.h"
#include "pc/wait.h"

namespace {

// Pins down how the clock setting is read and how the host, virtual and stepped clocks run. The
// parser is called directly with good and bad texts, while the start tests change the environment
// before clock_start, which reads it. After that the tests look at the clock through its date and
// time and its elapsed milliseconds. A stepped clock set by a test takes precedence over
// clock_start and moves only by explicit steps and time slices.
TEST(Clock, ParsesMosClock) {
    struct Case {
        const char* text;
        uint16_t year;
        uint8_t month, day, dow, hour, minute, second;
        double factor;
    };
    // Days of the week count from 0 for Sunday, so Wednesday 23 December 2026 is 3. A text without
    // a factor means 1.
    const Case valid[] = {
        {"2026-12-23T23:59:58", 2026, 12, 23, 3, 23, 59, 58, 1},
        {"2024-02-29T00:00:00*60", 2024, 2, 29, 4, 0, 0, 0, 60},
        {"1980-01-01T12:30:05*0.5", 1980, 1, 1, 2, 12, 30, 5, 0.5},
        {"2099-12-31T23:59:59*1000", 2099, 12, 31, 4, 23, 59, 59, 1000},
    };
    for (const Case& c : valid) {
        pc::DosDateTime t{};
        double factor = 0;
        // ASSERT stops here on failure, because the fields below mean nothing after a refused
        // text.
        ASSERT_TRUE(pc::clock_parse_setting(c.text, t, factor)) << c.text;
        EXPECT_EQ(t.year, c.year) << c.text;
        EXPECT_EQ(t.month, c.month) << c.text;
        EXPECT_EQ(t.day, c.day) << c.text;
        EXPECT_EQ(t.day_of_week, c.dow) << c.text;
        EXPECT_EQ(t.hour, c.hour) << c.text;
        EXPECT_EQ(t.minute, c.minute) << c.text;
        EXPECT_EQ(t.second, c.second) << c.text;
        EXPECT_DOUBLE_EQ(factor, c.factor) << c.text;
    }
    // A star must be followed by a number above zero that runs to the end of the text; a missing,
    // zero or negative factor and trailing letters are all refused.
    const char* invalid[] = {
        "2023-02-29T00:00:00",  // no leap day that year
        "1979-12-31T00:00:00",  // before DOS's first day
        "2026-13-01T00:00:00",   "2026-12-23T24:00:00",    "2026-12-23 10:00:00", "2026-12-23T10:00",
        "2026-12-23T10:00:00*",  "2026-12-23T10:00:00*0",  "2026-12-23T10:00:00*-2",
        "2026-12-23T10:00:00*2x", "2026-12-23T10:00:00x",  "host",  // host is taken before the parser
    };
    for (const char* text : invalid) {
        pc::DosDateTime t{};
        double factor = 0;
        EXPECT_FALSE(pc::clock_parse_setting(text, t, factor)) << text;
    }
}

TEST(Clock, BadMosClockEndsWithExitCode2AndAMessage) {
    setenv("MOS_CLOCK", "tomorrow", 1);
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run, and
    // matches the message against the child's stderr.
    EXPECT_EXIT(pc::clock_start(), testing::ExitedWithCode(2), "MOS_CLOCK: \"tomorrow\"");
}

TEST(Clock, VirtualClockStartsThereAndRunsFactorTimesFaster) {
    // At 3600 times real speed a virtual minute lasts about 17 ms, so the start has to be read
    // right after clock_start to still show 23:59.
    setenv("MOS_CLOCK", "2026-12-23T23:59:00*3600", 1);
    pc::clock_start();
    pc::DosDateTime start = pc::clock_now();
    EXPECT_EQ(start.year, 2026);
    EXPECT_EQ(start.day, 23);
    EXPECT_EQ(start.hour, 23);
    EXPECT_EQ(start.minute, 59);
    EXPECT_DOUBLE_EQ(pc::clock_speed_factor(), 3600);
    uint64_t elapsed = pc::clock_elapsed_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // three virtual minutes
    pc::DosDateTime later = pc::clock_now();
    EXPECT_EQ(later.day, 24);
    EXPECT_EQ(later.day_of_week, 4);
    // 50 ms times 3600 is 180000 virtual ms, three minutes: 23:59 becomes 00:02 the next day, and
    // a longer sleep only adds to it.
    EXPECT_GE(later.minute, 2);
    EXPECT_GE(pc::clock_elapsed_ms() - elapsed, 150000u);
}

TEST(Clock, HostClockByDefault) {
    // An earlier test in the same process may have left the variable set.
    unsetenv("MOS_CLOCK");
    pc::clock_start();
    EXPECT_DOUBLE_EQ(pc::clock_speed_factor(), 1);
    pc::DosDateTime now = pc::clock_now();
    EXPECT_GE(now.year, 2024);
    EXPECT_LE(now.hundredths, 99);
}

TEST(Clock, SteppedClockMovesOnlyWhenStepped) {
    // 59.90 s plus 110 ms is 60.01 s, so minute, hour, day, month and year all carry over and one
    // hundredth remains.
    pc::test::clock_set_stepped({2026, 12, 31, 4, 23, 59, 59, 90});
    uint64_t elapsed = pc::clock_elapsed_ms();
    pc::clock_start();  // the test's clock stays in force
    EXPECT_TRUE(pc::test::clock_is_stepped());
    pc::test::clock_step_ms(110);  // across midnight and the year
    pc::DosDateTime t = pc::clock_now();
    EXPECT_EQ(t.year, 2027);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.day_of_week, 5);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.hundredths, 1);
    pc::time_slice();  // one tick
    EXPECT_EQ(pc::clock_elapsed_ms() - elapsed, 110u + pc::tick_ms);
    // 10 ms plus one tick reads as 6 hundredths, because the reading is cut to whole hundredths;
    // this holds for a tick of 50 to 59 ms.
    EXPECT_EQ(pc::clock_now().hundredths, 6);
}

}  // namespace
