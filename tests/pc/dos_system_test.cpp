// The DOS calls around the files: date and time from the machine's clock, vectors, the break
// flag, the other multitasker's probe, exit, and a function DOS does not have.
#include <gtest/gtest.h>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/runtime.h"

namespace {

// Calls the int 21h functions that need no files and checks the registers they return. Test hooks
// stand in for the clock and the halt, so time moves by an exact amount and the exit can be caught
// instead of ending the process.
pc::Regs dos(uint16_t ax, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.dx = dx;
    pc::int21(r);
    return r;
}

TEST(DosSystem, DateAndTimeComeFromTheClock) {
    pc::test::clock_set_stepped({2005, 1, 2, 0, 23, 59, 58, 0});
    // 1230 ms after 58.00 s is 59.23 s: DH holds 59 and DL the 23 hundredths.
    pc::test::clock_step_ms(1230);
    pc::Regs date = dos(0x2A00);
    EXPECT_EQ(date.cx, 2005);
    EXPECT_EQ(date.dh(), 1);
    EXPECT_EQ(date.dl(), 2);
    EXPECT_EQ(date.al(), 0);  // a Sunday
    pc::Regs time = dos(0x2C00);
    EXPECT_EQ(time.ch(), 23);
    EXPECT_EQ(time.cl(), 59);
    EXPECT_EQ(time.dh(), 59);
    EXPECT_EQ(time.dl(), 23);
    EXPECT_FALSE(time.carry);
}

void handler() {}

TEST(DosSystem, VectorsBreakFlagProbeAndUnknownFunctions) {
    pc::Regs set;
    set.ax = 0x251B;
    set.ds_dx = reinterpret_cast<void*>(&handler);
    pc::int21(set);
    EXPECT_EQ(pc::get_vector(0x1B), &handler);
    pc::Regs get = dos(0x351B);
    EXPECT_EQ(reinterpret_cast<pc::InterruptHandler>(get.es_bx), &handler);

    // AL 00h reads the flag, 01h sets it from DL, and 02h sets it but returns the old value: 3302h
    // with DL 1 gives 0, and the next read gives 1.
    struct Step {
        uint16_t ax, dx;
        uint8_t dl;  // DL afterwards
    } steps[] = {{0x3300, 0, 1}, {0x3301, 0, 0}, {0x3300, 0, 0}, {0x3302, 1, 0}, {0x3300, 0, 1}};
    for (const Step& s : steps) EXPECT_EQ(dos(s.ax, s.dx).dl(), s.dl) << std::hex << s.ax;

    EXPECT_EQ(dos(0xE400).al(), 0);
    pc::Regs unknown = dos(0x6C00);
    EXPECT_TRUE(unknown.carry);
    EXPECT_EQ(unknown.ax, pc::dos_invalid_function);
}

struct Halted {
    int code;
};

TEST(DosSystem, ExitHaltsWithTheCode) {
    // Throwing leaves the halt without returning into the DOS call; AL 2Ah is 42.
    pc::test::set_halt_replacement([](int code) { throw Halted{code}; });
    try {
        dos(0x4C2A);
        FAIL() << "4Ch returned";
    } catch (const Halted& h) {
        EXPECT_EQ(h.code, 42);
    }
}

}  // namespace
