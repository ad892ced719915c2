// The CPU: delivery only at machine boundaries with IF set, nesting, the vector table, port I/O.
#include "pc/cpu.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/pic.h"
#include "pc/wait.h"

namespace {

std::string trace;  // what the handlers and devices did, in order

void irq3_handler() {
    trace += pc::interrupts_enabled() ? "3(IF)" : "3";
    pc::port_out(0x20, 0x20);
}
void irq4_handler() {
    trace += "4";
    pc::port_out(0x20, 0x20);
}
// Lets a higher-priority request in by setting IF, as a handler may on the PC.
void irq4_nesting_handler() {
    trace += "4[";
    pc::pic_set_line(3, true);
    pc::enable_interrupts();
    trace += "]";
    pc::port_out(0x20, 0x20);
}

void unmask_3_and_4() {
    pc::set_vector(0x0B, irq3_handler);
    pc::set_vector(0x0C, irq4_handler);
    pc::port_out(0x21, 0xE0);
}

TEST(Cpu, DeliversOnlyAtBoundariesWithIfSet) {
    unmask_3_and_4();
    pc::disable_interrupts();
    pc::pic_set_line(4, true);
    pc::pic_set_line(3, true);
    pc::port_in(0x3FF);  // a boundary, but IF is clear
    EXPECT_EQ(trace, "");
    pc::enable_interrupts();  // IF set: both, by priority, each with IF clear inside
    EXPECT_EQ(trace, "34");
    EXPECT_TRUE(pc::interrupts_enabled());
}

TEST(Cpu, BoundariesThatDeliver) {
    struct Case {
        const char* name;
        void (*boundary)();
    };
    const Case cases[] = {
        {"port_in", [] { pc::port_in(0x300); }},
        {"port_out", [] { pc::port_out(0x300, 0); }},
        {"machine_boundary", [] { pc::machine_boundary(); }},
        {"restore_interrupts", [] { pc::restore_interrupts(pc::save_and_disable_interrupts()); }},
    };
    unmask_3_and_4();
    for (const Case& c : cases) {
        trace.clear();
        pc::pic_set_line(4, false);
        pc::pic_set_line(4, true);
        EXPECT_EQ(trace, "") << c.name;  // raising the line alone delivers nothing
        c.boundary();
        EXPECT_EQ(trace, "4") << c.name;
    }
}

TEST(Cpu, SaveAndRestoreKeepsInterruptsOffWhenTheyWereOff) {
    unmask_3_and_4();
    pc::disable_interrupts();
    bool outer = pc::save_and_disable_interrupts();
    pc::pic_set_line(3, true);
    pc::restore_interrupts(outer);
    EXPECT_FALSE(pc::interrupts_enabled());
    EXPECT_EQ(trace, "");
}

TEST(Cpu, HandlerThatSetsIfLetsAHigherLevelIn) {
    unmask_3_and_4();
    pc::set_vector(0x0C, irq4_nesting_handler);
    pc::pic_set_line(4, true);
    pc::machine_boundary();
    EXPECT_EQ(trace, "4[3]");  // IRQ 3 ran inside IRQ 4, with IF clear again
}

TEST(Cpu, IrqWithoutHandlerIsDroppedAndDoesNotBlockLowerLevels) {
    pc::set_vector(0x0C, irq4_handler);
    pc::port_out(0x21, 0xE0);
    pc::pic_set_line(3, true);  // vector 0x0B is empty
    pc::pic_set_line(4, true);
    pc::machine_boundary();
    EXPECT_EQ(trace, "4");
}

void irq4_without_eoi() { trace += "4"; }

// A boundary mostly only counts towards the next device poll; wherever that count stands, what
// can be delivered is delivered at the first boundary that has it: a line rising with IF set, a
// mask opened, a level ended by EOI, IF set again. A thousand rounds, with 0 to 6 boundaries
// between them, meet the count at every place.
TEST(Cpu, DeliveryAtTheFirstBoundaryWhereverThePollCountStands) {
    unmask_3_and_4();
    for (int round = 0; round < 1000; ++round) {
        for (int i = 0; i < round % 7; ++i) pc::machine_boundary();
        trace.clear();
        pc::pic_set_line(4, false);
        pc::pic_set_line(4, true);
        EXPECT_EQ(trace, "");
        pc::port_in(0x300);
        ASSERT_EQ(trace, "4") << "line risen, round " << round;

        pc::port_out(0x21, 0xF0);  // IRQ 4 masked
        pc::pic_set_line(4, false);
        pc::pic_set_line(4, true);
        pc::port_in(0x300);
        pc::machine_boundary();
        ASSERT_EQ(trace, "4") << "masked, round " << round;
        pc::port_out(0x21, 0xE0);  // the write's own boundary
        ASSERT_EQ(trace, "44") << "mask opened, round " << round;

        pc::set_vector(0x0C, irq4_without_eoi);
        pc::pic_set_line(4, false);
        pc::pic_set_line(4, true);
        pc::port_in(0x300);
        ASSERT_EQ(trace, "444") << "in service, round " << round;
        pc::pic_set_line(4, false);
        pc::pic_set_line(4, true);
        pc::port_in(0x300);
        pc::machine_boundary();
        ASSERT_EQ(trace, "444") << "held by the level in service, round " << round;
        pc::port_out(0x20, 0x20);  // EOI: the one held is due at this boundary
        ASSERT_EQ(trace, "4444") << "after EOI, round " << round;
        pc::port_out(0x20, 0x20);
        pc::set_vector(0x0C, irq4_handler);

        pc::disable_interrupts();
        pc::pic_set_line(4, false);
        pc::pic_set_line(4, true);
        pc::port_in(0x300);
        for (int i = 0; i < 40; ++i) pc::machine_boundary();  // past a poll, IF still clear
        ASSERT_EQ(trace, "4444") << "IF clear, round " << round;
        pc::enable_interrupts();
        ASSERT_EQ(trace, "44444") << "IF set, round " << round;
    }
}

uint8_t last_written = 0;
uint16_t last_port = 0;

TEST(Cpu, PortsGoToTheirDeviceAndUnclaimedOnesReadFF) {
    pc::attach_ports(pc::PortDevice{0x3F8, 0x3FF, [](uint16_t port) { return uint8_t(port - 0x3F8); },
                                    [](uint16_t port, uint8_t v) { last_port = port, last_written = v; }});
    EXPECT_EQ(pc::port_in(0x3FD), 5);
    EXPECT_EQ(pc::port_in(0x2F8), 0xFF);
    pc::port_out(0x3FB, 0x83);
    EXPECT_EQ(last_port, 0x3FB);
    EXPECT_EQ(last_written, 0x83);
    pc::port_out(0x2FB, 0x03);  // ignored
    EXPECT_EQ(last_port, 0x3FB);
}

TEST(Cpu, VectorTable) {
    EXPECT_EQ(pc::get_vector(0x0C), nullptr);
    pc::set_vector(0x0C, irq4_handler);
    EXPECT_EQ(pc::get_vector(0x0C), irq4_handler);
}

int polls = 0;

TEST(Cpu, BoundaryPollsDevicesAtMostEveryMillisecond) {
    pc::add_device_poll([] { ++polls; });
    for (int i = 0; i < 1000; ++i) pc::machine_boundary();
    EXPECT_GE(polls, 1);
    EXPECT_LT(polls, 100);  // a thousand boundaries in well under 100 ms
    int before = polls;
    pc::run_device_polls();  // a time slice always polls
    EXPECT_EQ(polls, before + 1);
}

}  // namespace
