// The 8250 model and BIOS int 14h over it, on COM1's loopback line with interrupts disabled, so
// that the chip's state is looked at as the kit's handler would find it.
#include "pc/uart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

// A line that promises room (write_room) and then takes less: `takes` bytes a write at most. No
// input ever comes (its change count stays).
struct ShortLine {
    std::string got;
    size_t takes = 0;
    uint32_t changes = 0;
    static ShortLine& of(void* user) { return *static_cast<ShortLine*>(user); }
    pc::SerialLine line() {
        pc::SerialLine l;
        l.user = this;
        l.read = [](void*, uint8_t*, size_t) -> size_t { return 0; };
        l.write = [](void* user, const uint8_t* bytes, size_t count) {
            size_t n = std::min(count, of(user).takes);
            of(user).got.append(reinterpret_cast<const char*>(bytes), n);
            return n;
        };
        l.carrier = [](void*) { return true; };
        l.clear_to_send = [](void*) { return true; };
        l.set_dtr = [](void*, bool) {};
        l.write_room = [](void*) -> size_t { return 600; };
        l.changes = &changes;
        return l;
    }
};

// The bytes a line refuses after its promise stay in the chip and go first once it takes again;
// meanwhile the transmitter shows not empty, and THR keeps what is written after them.
TEST_F(UartTest, BytesALineRefusesAfterItsWordOfRoomAreKept) {
    ShortLine short_line;
    pc::uart_connect(0, short_line.line());
    out(1, 0x02);  // transmit-empty interrupt
    EXPECT_EQ(in(2), 0x02);
    for (char c : std::string("0123456789")) {
        out(0, uint8_t(c));
        EXPECT_EQ(in(5), 0x60) << "gathered on the line's word";
        EXPECT_EQ(in(2), 0x02);
    }
    pc::uart_flush_lines();  // the line takes none of them
    EXPECT_EQ(in(5), 0x20) << "THR empty, the transmitter not";
    out(0, 'X');
    EXPECT_EQ(in(5), 0x00) << "THR holds its byte behind the refused ones";
    EXPECT_EQ(in(2), 0x01) << "no transmit-empty interrupt while it does";
    short_line.takes = SIZE_MAX;
    EXPECT_EQ(in(5), 0x60);
    EXPECT_EQ(in(2), 0x02) << "X moved on";
    pc::uart_flush_lines();
    EXPECT_EQ(short_line.got, "0123456789X");

    // A stream written as a driver does, waiting for THR empty, to a line that takes only a part
    // of each block: every byte arrives, in order.
    struct Case {
        size_t takes;
        bool holds_thr;  // the rest of a block outlasts the next LSR read
    } cases[] = {{100, true}, {1, true}, {255, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.takes);
        short_line.got.clear();
        short_line.takes = c.takes;
        std::string sent;
        for (int i = 0; i < 3000; ++i) sent.push_back(char('a' + i % 26));
        bool held = false;
        for (char ch : sent) {
            for (int reads = 0; (in(5) & 0x20) == 0; ++reads) {
                ASSERT_LT(reads, 1000) << "THR never emptied";
                held = true;
            }
            out(0, uint8_t(ch));
        }
        for (int offers = 0; pc::uart_flush_lines(), (in(5) & 0x40) == 0; ++offers) ASSERT_LT(offers, 1000);
        EXPECT_EQ(held, c.holds_thr);
        EXPECT_EQ(short_line.got.size(), sent.size());
        EXPECT_TRUE(short_line.got == sent);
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

// What each access of a driver's session reads, step by step, over both kinds of loopback line:
// the interrupt causes and their clearing, two received bytes, the divisor latch, the control
// registers, a host that fills after one byte (CTS falls, THR holds the next), the carrier lost.
TEST_F(UartTest, RegisterValuesThroughADriverSession) {
    for (bool like_host : {false, true}) {
        SCOPED_TRACE(like_host ? "host-like line" : "plain line");
        pc::uart_reset();
        if (like_host) {
            pc::test::serial_loopback_like_host(0);
        } else {
            pc::test::serial_loopback(0);
        }
        std::string trace;
        auto read = [&](int reg) { trace += std::to_string(in(reg)) + " "; };
        out(4, 0x0B);  // DTR, RTS, OUT2
        out(1, 0x03);
        read(2), read(2), read(5), read(6);
        out(0, 'a');
        read(5), read(2), read(2);
        pc::test::serial_caller_send(0, "xy");
        read(5), read(2), read(0), read(5), read(2), read(0), read(5), read(2);
        out(3, 0x83);
        out(0, 0x30);
        read(0), read(1);
        out(3, 0x03);
        out(7, 0x5A);
        read(7), read(3), read(4), read(1);
        pc::test::serial_set_host_room(0, 1);  // the host full after one more byte: CTS falls
        out(0, 'b');
        read(6), read(5), read(2);
        out(0, 'c');
        read(6), read(5), read(2);
        pc::test::serial_set_host_room(0, -1);
        read(6), read(5), read(2);
        pc::test::serial_set_carrier(0, false);
        read(6);
        out(1, 0x00);
        read(2), read(5);
        EXPECT_EQ(trace + "| " + pc::test::serial_caller_take(0),
                  "2 1 96 176 "    // THRE named, then cleared; LSR THR and transmitter empty; CTS DSR DCD
                  "96 2 1 "        // 'a' taken at once, THRE raised again
                  "97 4 120 97 4 121 96 1 "  // received data first, the second byte behind the first
                  "48 0 "          // DLL and DLM
                  "90 3 11 3 "     // scratch, LCR, MCR, IER
                  "160 96 2 "      // 'b' filled the host: CTS low
                  "160 0 1 "       // 'c' stays in THR: neither THR nor transmitter empty, no THRE
                  "176 96 2 "      // room again: 'c' goes, THRE
                  "48 "            // carrier lost
                  "1 96 "          // interrupts disabled
                  "| abc");
    }
}

// A device attached later over a UART port takes that port, as a later claim does; the chips keep
// the others.
TEST_F(UartTest, ADeviceAttachedOverAUartPortTakesOnlyThatPort) {
    pc::attach_ports(pc::PortDevice{0x2FF, 0x2FF, [](uint16_t) { return uint8_t(0x77); },
                                    [](uint16_t, uint8_t) {}});
    EXPECT_EQ(pc::port_in(0x2FF), 0x77);
    pc::port_out(0x2FB, 0x03);
    EXPECT_EQ(pc::port_in(0x2FB), 0x03) << "COM2's other registers are still the chip's";
    out(7, 0x5A);
    EXPECT_EQ(in(7), 0x5A);
    out(1, 0x02);
    EXPECT_EQ(in(2), 0x02);
    EXPECT_EQ(in(2), 0x01);
    out(0, 'z');
    EXPECT_EQ(pc::test::serial_caller_take(0), "z");
}

}  // namespace
