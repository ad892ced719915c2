// The 8250 model and BIOS int 14h over it, on COM1's loopback line with interrupts disabled, so
// that the chip's state is looked at as the kit's handler would find it.
#include "pc/uart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/serial_test_face.h"
#include "pc/test_face.h"
#include "pc/wait.h"

namespace {

constexpr uint16_t com1 = 0x3F8;

class UartTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc::test::clock_set_stepped({2026, 12, 23, 3, 10, 0, 0, 0});
        pc::disable_interrupts();
        pc::uart_reset();
        pc::test::serial_loopback(0);
    }
    static uint8_t in(int reg) { return pc::port_in(uint16_t(com1 + reg)); }
    static void out(int reg, uint8_t v) { pc::port_out(uint16_t(com1 + reg), v); }
};

TEST_F(UartTest, ControlRegistersReadBackAndDivisorLatchHidesBehindLcrBit7) {
    out(3, 0x03);
    out(4, 0xFF);
    out(1, 0xFF);
    out(7, 0x5A);
    EXPECT_EQ(in(3), 0x03);
    EXPECT_EQ(in(4), 0x1F);  // bits 5-7 of MCR do not exist
    EXPECT_EQ(in(1), 0x0F);
    EXPECT_EQ(in(7), 0x5A);
    out(3, 0x83);
    out(0, 0x01);
    out(1, 0x00);
    EXPECT_EQ(in(0), 0x01);
    EXPECT_EQ(in(1), 0x00);
    out(3, 0x03);
    EXPECT_EQ(in(1), 0x0F) << "IER untouched by the divisor writes";
    EXPECT_EQ(pc::test::serial_caller_take(0), "") << "divisor writes send nothing";
}

TEST_F(UartTest, InterruptIdentificationPriorityAndTransmitEmptyRules) {
    out(1, 0x02);  // transmit-empty only: raised at once, the holding register is empty
    EXPECT_EQ(in(2), 0x02);
    EXPECT_EQ(in(2), 0x01) << "reading IIR while it is the source clears transmit-empty";
    out(0, 'a');
    EXPECT_EQ(pc::test::serial_caller_take(0), "a");
    EXPECT_EQ(in(5) & 0x60, 0x60);
    out(1, 0x03);
    pc::test::serial_caller_send(0, "x");
    EXPECT_EQ(in(5) & 0x01, 0x01);
    EXPECT_EQ(in(2), 0x04) << "received data comes before transmit-empty";
    EXPECT_EQ(in(0), 'x');
    EXPECT_EQ(in(5) & 0x01, 0x00);
    EXPECT_EQ(in(2), 0x02);
    out(0, 'b');  // writing THR clears the pending transmit-empty, the line's taking raises it
    EXPECT_EQ(in(2), 0x02);
    EXPECT_EQ(in(2), 0x01);

    // A full host holds the byte in THR: no transmit-empty until the host takes it.
    pc::test::serial_caller_take(0);
    pc::test::serial_set_host_room(0, 0);
    out(0, 'c');
    EXPECT_EQ(in(5) & 0x60, 0x00);
    EXPECT_EQ(in(2), 0x01);
    EXPECT_EQ(in(6) & 0x10, 0x00) << "CTS low while the host is full";
    pc::test::serial_set_host_room(0, -1);
    EXPECT_EQ(in(2), 0x02);
    EXPECT_EQ(pc::test::serial_caller_take(0), "c");
}

TEST_F(UartTest, Out2GatesTheIrqLine) {
    pc::port_out(0x21, 0xEF);  // only IRQ 4 open
    out(1, 0x01);
    out(4, 0x03);  // DTR, RTS, no OUT2
    pc::test::serial_caller_send(0, "x");
    EXPECT_EQ(pc::pic_pending_irq(), -1);
    out(4, 0x0B);
    EXPECT_EQ(pc::pic_pending_irq(), 4);
}

TEST_F(UartTest, ModemStatusFollowsTheLine) {
    struct Case {
        bool carrier, cts;
        uint8_t msr;  // bits 4 and 7
    } cases[] = {{true, true, 0x90}, {true, false, 0x80}, {false, true, 0x10}, {false, false, 0x00}};
    for (const Case& c : cases) {
        pc::test::serial_set_carrier(0, c.carrier);
        pc::test::serial_set_cts(0, c.cts);
        EXPECT_EQ(in(6) & 0x90, c.msr) << c.carrier << c.cts;
    }
    pc::test::serial_loopback(0);
    out(4, 0x01);
    EXPECT_TRUE(pc::test::serial_dtr(0));
    out(4, 0x00);
    EXPECT_FALSE(pc::test::serial_dtr(0));
    EXPECT_EQ(pc::test::serial_dtr_drops(0), 1);
}

TEST_F(UartTest, BiosSerialServices) {
    pc::Regs r;
    r.ax = 0x0141;  // send 'A' on COM1
    r.dx = 0;
    pc::int14(r);
    EXPECT_EQ(r.ah() & 0x80, 0);
    EXPECT_EQ(pc::test::serial_caller_take(0), "A");
    EXPECT_TRUE(pc::test::serial_dtr(0)) << "sending raises DTR and RTS";

    pc::test::serial_caller_send(0, "z");
    r = {};
    r.ax = 0x0300;
    pc::int14(r);
    EXPECT_EQ(r.ah() & 0x61, 0x61);  // data ready, THR and shift register empty
    EXPECT_EQ(r.al() & 0x90, 0x90);  // CTS and carrier
    r.ax = 0x0200;
    pc::int14(r);
    EXPECT_EQ(r.al(), 'z');
    EXPECT_EQ(r.ah() & 0x80, 0);

    // CTS held low: the send times out after about a second and nothing goes out.
    pc::test::serial_set_cts(0, false);
    uint64_t start = pc::clock_elapsed_ms();
    r.ax = 0x0142;
    pc::int14(r);
    EXPECT_EQ(r.ah() & 0x80, 0x80);
    EXPECT_GE(pc::clock_elapsed_ms() - start, 1000u);
    EXPECT_EQ(pc::test::serial_caller_take(0), "");

    // No card for COM3.
    for (uint16_t function : {0x0100, 0x0200, 0x0300}) {
        r = {};
        r.ax = uint16_t(function | 0x41);
        r.dx = 2;
        pc::int14(r);
        EXPECT_EQ(r.ah(), function == 0x0300 ? 0 : 0x80);
        if (function == 0x0300) {
            EXPECT_EQ(r.al(), 0);
        }
    }
}

// A program that only polls the status with nothing to read is waiting: every 8th poll gives up
// the time slice for it. One that gives up its own slices between the polls, or finds data, is not.
TEST_F(UartTest, BiosStatusPollsThatOnlyWaitGiveUpTheSlice) {
    struct Case {
        const char* name;
        bool own_slices;  // the program gives up a time slice after every poll
        bool data;        // a byte waits to be read
        uint64_t extra_slices;
    } cases[] = {
        {"polling alone", false, false, 2},
        {"polling between its own slices", true, false, 0},
        {"data ready", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.data) pc::test::serial_caller_send(0, "d");
        pc::time_slice();  // a fresh count
        uint64_t before = pc::time_slices_taken();
        for (int i = 0; i < 16; ++i) {
            pc::Regs r;
            r.ax = 0x0300;
            r.dx = 0;
            pc::int14(r);
            if (c.own_slices) pc::time_slice();
        }
        EXPECT_EQ(pc::time_slices_taken() - before, (c.own_slices ? 16u : 0u) + c.extra_slices);
        if (c.data) in(0);
    }
}

// MOS_STALL_SECONDS: whole seconds from 1 to a day; anything else stops the program at start-up.
TEST(SerialDeathTest, MosStallSecondsSetsTheStallLimit) {
    struct Case {
        const char* value;
        uint32_t ms;  // 0: refused
    } cases[] = {{"", 60000}, {"1", 1000}, {"86400", 86400000}, {"0", 0},
                 {"86401", 0}, {"5s", 0},  {"-3", 0},          {"999999", 0}};
    for (const Case& c : cases) {
        setenv("MOS_STALL_SECONDS", c.value, 1);
        if (c.ms != 0) {
            EXPECT_EXIT((pc::serial_start(), std::exit(pc::serial_stall_limit_ms() == c.ms ? 0 : 1)),
                        testing::ExitedWithCode(0), "")
                << c.value;
        } else {
            EXPECT_EXIT(pc::serial_start(), testing::ExitedWithCode(2), "MOS_STALL_SECONDS: ") << c.value;
        }
    }
    unsetenv("MOS_STALL_SECONDS");
}

// The kit's driver reaches its registers as base and offset; that must be the same port access.
TEST_F(UartTest, RegisterAccessByBaseAndOffsetIsThePortAccess) {
    using In = uint8_t (*)(uint16_t base, uint16_t offset);
    using Out = void (*)(uint16_t base, uint16_t offset, uint8_t value);
    auto run = [](In in_at, Out out_at) {
        pc::uart_reset();
        pc::test::serial_loopback(0);
        std::string trace;
        auto in = [&](int reg) { trace += std::to_string(in_at(com1, uint16_t(reg))) + " "; };
        out_at(com1, 4, 0x0B);  // DTR, RTS, OUT2
        out_at(com1, 1, 0x03);
        in(2), in(2), in(5), in(6);
        out_at(com1, 0, 'a');
        in(5), in(2), in(2);
        pc::test::serial_caller_send(0, "xy");
        in(5), in(2), in(0), in(5), in(2), in(0), in(5), in(2);
        out_at(com1, 3, 0x83);
        out_at(com1, 0, 0x30);
        in(0), in(1);
        out_at(com1, 3, 0x03);
        out_at(com1, 7, 0x5A);
        in(7), in(3), in(4), in(1);
        pc::test::serial_set_host_room(0, 1);  // the host full after one more byte: CTS falls
        out_at(com1, 0, 'b');
        in(6), in(5), in(2);
        out_at(com1, 0, 'c');
        in(6), in(5), in(2);
        pc::test::serial_set_host_room(0, -1);
        in(6), in(5), in(2);
        pc::test::serial_set_carrier(0, false);
        in(6);
        out_at(com1, 1, 0x00);
        in(2), in(5);
        return trace + "| " + pc::test::serial_caller_take(0);
    };
    std::string by_port = run([](uint16_t base, uint16_t offset) { return pc::port_in(uint16_t(base + offset)); },
                              [](uint16_t base, uint16_t offset, uint8_t v) { pc::port_out(uint16_t(base + offset), v); });
    std::string by_offset = run(pc::port_in_at, pc::port_out_at);
    EXPECT_EQ(by_offset, by_port);
    EXPECT_NE(by_port.find("| abc"), std::string::npos) << by_port;
}

// A device attached later over a UART port takes that port, as a later claim does; the chips keep
// the others, whichever way they are reached.
TEST_F(UartTest, ADeviceAttachedOverAUartPortTakesOnlyThatPort) {
    pc::attach_ports(pc::PortDevice{0x2FF, 0x2FF, [](uint16_t) { return uint8_t(0x77); },
                                    [](uint16_t, uint8_t) {}});
    EXPECT_EQ(pc::port_in(0x2FF), 0x77);
    EXPECT_EQ(pc::port_in_at(0x2F8, 7), 0x77);
    pc::port_out(0x2FB, 0x03);
    EXPECT_EQ(pc::port_in_at(0x2F8, 3), 0x03) << "COM2's other registers are still the chip's";
    pc::port_out_at(com1, 7, 0x5A);
    EXPECT_EQ(in(7), 0x5A);
    out(1, 0x02);
    EXPECT_EQ(pc::port_in_at(com1, 2), 0x02);
    EXPECT_EQ(in(2), 0x01);
    out(0, 'z');
    EXPECT_EQ(pc::test::serial_caller_take(0), "z");
}

}  // namespace
