// The 8259: priority, masking, in-service blocking and end of interrupt, through its ports.
#include "pc/pic.h"

#include <gtest/gtest.h>

#include "pc/cpu.h"

namespace {

TEST(Pic, StartsWithOnlyTimerKeyboardAndCascadeOpen) {
    pc::disable_interrupts();  // nothing is delivered; the test plays the CPU
    EXPECT_EQ(pc::port_in(0x21), 0xF8);
    pc::pic_set_line(4, true);
    EXPECT_EQ(pc::pic_pending_irq(), -1);  // IRQ 4 waits, latched, until the kit unmasks it
    pc::port_out(0x21, 0xE8);
    EXPECT_EQ(pc::port_in(0x21), 0xE8);
    EXPECT_EQ(pc::pic_pending_irq(), 4);
}

TEST(Pic, PriorityInServiceAndEoi) {
    pc::disable_interrupts();  // nothing is delivered; the test plays the CPU
    pc::port_out(0x21, 0x00);
    pc::pic_set_line(4, true);
    pc::pic_set_line(3, true);
    EXPECT_EQ(pc::pic_pending_irq(), 3);  // lower number, higher priority
    pc::pic_acknowledge(3);
    EXPECT_EQ(pc::pic_pending_irq(), -1);  // IRQ 4 is below the level in service
    pc::pic_set_line(1, true);
    EXPECT_EQ(pc::pic_pending_irq(), 1);  // a higher level gets through
    pc::pic_acknowledge(1);
    pc::port_out(0x20, 0x20);  // non-specific EOI ends IRQ 1, the highest in service
    EXPECT_EQ(pc::pic_pending_irq(), -1);
    pc::port_out(0x20, 0x20);  // then IRQ 3
    EXPECT_EQ(pc::pic_pending_irq(), 4);
    pc::pic_acknowledge(4);
    pc::port_out(0x20, 0x64);  // specific EOI for level 4
    EXPECT_EQ(pc::pic_pending_irq(), -1);
}

TEST(Pic, RequestsAreEdgeLatched) {
    pc::disable_interrupts();
    pc::port_out(0x21, 0x00);
    pc::pic_set_line(4, true);
    pc::pic_acknowledge(4);
    pc::port_out(0x20, 0x20);
    EXPECT_EQ(pc::pic_pending_irq(), -1) << "the line stays high: no new request";
    pc::pic_set_line(4, false);
    pc::pic_set_line(4, true);
    EXPECT_EQ(pc::pic_pending_irq(), 4);
    pc::pic_set_line(4, false);  // withdrawn before the CPU took it
    EXPECT_EQ(pc::pic_pending_irq(), -1);
}

TEST(Pic, Ocw3SelectsIrrOrIsrAtPort20) {
    pc::disable_interrupts();
    pc::port_out(0x21, 0x00);
    pc::pic_set_line(3, true);
    pc::pic_set_line(4, true);
    pc::pic_acknowledge(3);
    pc::port_out(0x20, 0x0A);
    EXPECT_EQ(pc::port_in(0x20), 0x10);
    pc::port_out(0x20, 0x0B);
    EXPECT_EQ(pc::port_in(0x20), 0x08);
}

}  // namespace
