// DOS memory blocks: first fit, failure with the largest block, resize in place, release,
// and linear addresses of the blocks.
#include "pc/dos_memory.h"

#include <gtest/gtest.h>

#include "pc/dos.h"

namespace {

struct Call {
    bool carry;
    uint16_t ax, bx;
};

Call memory(uint16_t ax, uint16_t bx, uint16_t es = 0) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.es = es;
    pc::int21(r);
    return {r.carry, r.ax, r.bx};
}

TEST(DosMemory, BlocksComeAndGo) {
    pc::test::dos_memory_set_size(100 * 16);
    Call a = memory(0x4800, 40);
    Call b = memory(0x4800, 50);
    ASSERT_FALSE(a.carry);
    ASSERT_FALSE(b.carry);
    EXPECT_EQ(b.ax, a.ax + 40);
    EXPECT_EQ(pc::test::dos_memory_last_request_paragraphs(), 50);
    struct Step {
        uint16_t ax, bx, es;
        bool carry;
        uint16_t result_ax, result_bx;  // AX (segment or error), BX after a failure
    } steps[] = {
        {0x4800, 11, 0, true, pc::dos_not_enough_memory, 10},  // 10 paragraphs left
        {0x4900, 0, uint16_t(a.ax + 1), true, pc::dos_invalid_block, 0},
        {0x4900, 0, a.ax, false, 0, 0},
        {0x4900, 0, a.ax, true, pc::dos_invalid_block, 0},        // already free
        {0x4800, 30, 0, false, a.ax, 0},                          // first fit: the freed gap
        {0x4A00, 61, b.ax, true, pc::dos_not_enough_memory, 60},  // grows in place only
        {0x4A00, 60, b.ax, false, 0, 0},
        {0x4800, 1, 0, false, uint16_t(a.ax + 30), 0},
        {0x4800, 10, 0, true, pc::dos_not_enough_memory, 9},
        {0x4A00, 5, b.ax, false, 0, 0},  // shrinking gives room back
        {0x4800, 55, 0, false, uint16_t(b.ax + 5), 0},
    };
    for (const Step& s : steps) {
        Call got = memory(s.ax, s.bx, s.es);
        EXPECT_EQ(got.carry, s.carry) << std::hex << s.ax << " " << s.bx;
        if (s.carry || s.ax == 0x4800) {
            EXPECT_EQ(got.ax, s.result_ax) << std::hex << s.ax << " " << s.bx;
        }
        if (s.carry && s.result_bx != 0) {
            EXPECT_EQ(got.bx, s.result_bx) << std::hex << s.ax << " " << s.bx;
        }
    }
}

TEST(DosMemory, LinearAddressesReachTheBlocks) {
    pc::test::dos_memory_set_size(8704 * 2);
    Call a = memory(0x4800, 544);
    Call b = memory(0x4800, 544);
    ASSERT_FALSE(a.carry);
    ASSERT_FALSE(b.carry);
    auto* pa = static_cast<uint8_t*>(pc::linear({a.ax, 0}));
    auto* pb = static_cast<uint8_t*>(pc::linear({b.ax, 0}));
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(pb, pa + 8704);
    EXPECT_EQ(pc::linear({a.ax, 16}), pc::linear({uint16_t(a.ax + 1), 0}));
    pa[8703] = 0x5A;  // the whole block is there to write
    pb[8703] = 0xA5;
    EXPECT_EQ(pc::linear({0, 0}), nullptr);
    EXPECT_EQ(pc::linear({uint16_t(b.ax + 544), 0}), nullptr);  // past the arena
    EXPECT_EQ(pc::linear({1, 0}), nullptr);                     // below it
}

}  // namespace
