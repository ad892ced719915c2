// The multitasker's services: the DESQview probe and the two time-slice calls.
#include <gtest/gtest.h>

#include "pc/bios.h"
#include "pc/clock.h"

namespace {

// Calls the int 15h and int FEh handlers directly and checks carry, BX and the time that passed.
// The clock is set to stepped mode first, so a slice given up shows as exactly one tick_ms and the
// other calls as no time at all.
TEST(Multitasker, AnswersAsDesqviewAndGivesUpTheSlice) {
    pc::test::clock_set_stepped({2026, 12, 23, 3, 10, 0, 0, 0});
    struct Case {
        const char* name;
        void (*call)(pc::Regs&);
        uint16_t ax, bx;
        bool carry;
        uint16_t bx_after;
        uint64_t ticks;  // time slices given up
    };
    const Case cases[] = {
        {"DESQview probe", pc::int15, 0x1022, 0, false, 0x0200, 0},
        {"DESQview pause", pc::int15, 0x1000, 0, false, 0, 1},
        {"other function", pc::int15, 0x8600, 7, true, 7, 0},
        {"int FE time slice", pc::intFE, 0x0001, 0, false, 0, 1},
        {"int FE other", pc::intFE, 0x0002, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        pc::Regs r;
        r.ax = c.ax;
        r.bx = c.bx;
        // Taken afresh for each row, since the clock runs on from one case to the next.
        uint64_t before = pc::clock_elapsed_ms();
        c.call(r);
        EXPECT_EQ(r.carry, c.carry) << c.name;
        EXPECT_EQ(r.bx, c.bx_after) << c.name;
        EXPECT_EQ(pc::clock_elapsed_ms() - before, c.ticks * pc::tick_ms) << c.name;
    }
}

}  // namespace
