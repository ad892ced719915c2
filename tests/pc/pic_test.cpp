// The 8259: priority, masking, in-service blocking and end of interrupt, the initialisation
// words, through its ports.
#include "pc/pic.h"

#include <gtest/gtest.h>

#include <vector>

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

// ICW1 starts the initialisation: the words that follow at port 0x21 are ICW2, ICW3 (unless ICW1
// says single) and ICW4 (where ICW1 asks for it), none of them the mask. ICW1 clears the mask and
// the requests latched before it and selects IRR for reading; after the last word, port 0x21 is
// the mask again.
TEST(Pic, InitialisationWordsAreNotTheMask) {
    struct Case {
        const char* name;
        uint8_t icw1;
        std::vector<uint8_t> words;  // ICW2 (base 08h), ICW3 (slave on IR2), ICW4 (8086 mode)
    };
    const Case cases[] = {
        {"single, ICW4 (the PC/XT's 13h)", 0x13, {0x08, 0x01}},
        {"cascade, ICW4 (the AT's 11h)", 0x11, {0x08, 0x04, 0x01}},
        {"single, no ICW4", 0x12, {0x08}},
        {"cascade, no ICW4", 0x10, {0x08, 0x04}},
    };
    pc::disable_interrupts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::port_out(0x21, 0x00);
        pc::pic_set_line(3, true);
        pc::pic_acknowledge(3);    // IRQ 3 in service: ISR reads 08h
        pc::pic_set_line(4, true);  // IRQ 4 latched behind it
        pc::port_out(0x20, 0x0B);  // port 0x20 reads ISR
        pc::port_out(0x20, c.icw1);
        EXPECT_EQ(pc::port_in(0x21), 0x00) << "ICW1 clears the mask";
        EXPECT_EQ(pc::port_in(0x20), 0x00) << "ICW1 selects IRR, and the request latched before it is gone";
        for (size_t i = 0; i < c.words.size(); ++i) {
            pc::port_out(0x21, c.words[i]);
            EXPECT_EQ(pc::port_in(0x21), 0x00) << "initialisation word " << i + 2 << " is not the mask";
        }
        pc::port_out(0x21, 0xE7);
        EXPECT_EQ(pc::port_in(0x21), 0xE7) << "the sequence is over: OCW1";
        pc::port_out(0x20, 0x20);  // IRQ 3 ends
        EXPECT_EQ(pc::pic_pending_irq(), -1) << "IRQ 4's line is still high but did not rise again";
        pc::pic_set_line(4, false);
        pc::pic_set_line(4, true);
        EXPECT_EQ(pc::pic_pending_irq(), 4) << "a line that rises again asks";
        pc::pic_acknowledge(4);
        pc::port_out(0x20, 0x20);
        pc::pic_set_line(3, false);
        pc::pic_set_line(4, false);
    }
    pc::port_out(0x21, 0xF8);
}

int vector_0x54_runs = 0;

// ICW2 names the vector of IRQ 0; the CPU delivers through it.
TEST(Pic, Icw2MovesTheVectors) {
    pc::disable_interrupts();
    pc::set_vector(0x54, [] {
        ++vector_0x54_runs;
        pc::port_out(0x20, 0x20);
    });
    pc::port_out(0x20, 0x13);
    pc::port_out(0x21, 0x50);
    pc::port_out(0x21, 0x01);
    pc::port_out(0x21, 0xEF);
    EXPECT_EQ(pc::pic_vector(4), 0x54);
    pc::pic_set_line(4, true);
    pc::enable_interrupts();
    EXPECT_EQ(vector_0x54_runs, 1);
    pc::pic_set_line(4, false);
    pc::disable_interrupts();
    pc::port_out(0x20, 0x13);  // back as the BIOS had it
    pc::port_out(0x21, 0x08);
    pc::port_out(0x21, 0x01);
    pc::port_out(0x21, 0xF8);
    EXPECT_EQ(pc::pic_vector(4), 0x0C);
    pc::set_vector(0x54, nullptr);
    pc::enable_interrupts();
}

}  // namespace
