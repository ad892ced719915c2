// The UART over a host line (fd:N on a socket pair), where the chip gathers output on the line's
// word of room and skips asking a line that has had no input: the caller gets every byte in the
// order written, CTS still falls when the host is full, input and carrier loss still show.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/caller_terminal.h"
#include "pc/test_face.h"
#include "pc/uart.h"

namespace {

constexpr uint16_t com1 = 0x3F8;

class UartLineTest : public ::testing::Test {
protected:
    int pair[2] = {-1, -1};  // [0] the door's end, [1] the caller's

    void SetUp() override {
        pc::test::clock_set_stepped({2026, 12, 23, 3, 10, 0, 0, 0});
        pc::disable_interrupts();
        pc::uart_reset();
        pc::uart_attach();
    }
    void TearDown() override {
        pc::uart_reset();  // closes the door's end
        if (pair[1] >= 0) close(pair[1]);
    }
    void wire(const std::string& options) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        pc::SerialLine line;
        std::string error;
        ASSERT_TRUE(pc::open_host_line("fd:" + std::to_string(pair[0]) + options, 0, line, error)) << error;
        pc::uart_connect(0, line);
        out(4, 0x0B);  // DTR, RTS, OUT2
        caller_reads();  // the telnet opening, if any
    }
    static uint8_t in(int reg) { return pc::port_in(uint16_t(com1 + reg)); }
    static void out(int reg, uint8_t v) { pc::port_out(uint16_t(com1 + reg), v); }
    static uint8_t bios_send(uint8_t byte) {
        pc::Regs r;
        r.ax = uint16_t(0x0100 | byte);
        r.dx = 0;
        pc::int14(r);
        return r.ah();
    }
    std::string caller_reads(int wait_ms = 50) {
        pc::uart_flush_lines();
        std::string got;
        char buffer[65536];
        pollfd p{pair[1], POLLIN, 0};
        while (poll(&p, 1, wait_ms) > 0) {
            ssize_t n = read(pair[1], buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, size_t(n));
        }
        return got;
    }
    void caller_writes(const std::string& bytes) {
        ASSERT_EQ(write(pair[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
};

std::string pattern(size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i) bytes.push_back(char(i * 7 % 256));
    return bytes;
}

TEST_F(UartLineTest, EveryByteArrivesInOrderThroughBiosAndRegisterWrites) {
    struct Case {
        const char* options;
        bool bios;
    } cases[] = {{",raw", true}, {",raw", false}, {",telnet,cp437", true}, {",telnet,cp437", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + (c.bios ? " bios" : " registers"));
        bool telnet = std::string(c.options) != ",raw";
        wire(c.options);
        std::string sent = pattern(200000);  // more than the line's buffer holds
        std::string got;
        for (size_t i = 0; i < sent.size(); ++i) {
            if (c.bios) {
                ASSERT_EQ(bios_send(uint8_t(sent[i])) & 0x80, 0);
            } else {
                ASSERT_EQ(in(6) & 0x10, 0x10);
                ASSERT_EQ(in(5) & 0x20, 0x20);
                out(0, uint8_t(sent[i]));
            }
            if (i % 20000 == 0) got += caller_reads(0);  // the caller reads now and then
        }
        got += caller_reads();
        std::string expected;
        for (char ch : sent) {
            expected.push_back(ch);
            if (telnet && uint8_t(ch) == 0xFF) expected.push_back(ch);
            if (telnet && ch == '\r') expected.push_back(0);  // never followed by LF here: CR NUL
        }
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        pc::uart_reset();
        close(pair[1]);
        pair[1] = -1;
        pc::uart_attach();
    }
}

TEST_F(UartLineTest, TelnetRepliesComeAfterWhatWasWrittenBefore) {
    wire(",telnet,cp437");
    for (char ch : std::string("abc")) bios_send(uint8_t(ch));
    caller_writes("\xFF\xFD\x63");  // IAC DO 99: the line answers it when it reads
    pc::uart_poll_lines();
    for (char ch : std::string("def")) bios_send(uint8_t(ch));
    std::string got = caller_reads();
    ASSERT_GE(got.size(), 7u);
    EXPECT_EQ(got.substr(0, 3), "abc");
    EXPECT_EQ(got.substr(got.size() - 3), "def");
    EXPECT_EQ(uint8_t(got[3]), 0xFF) << "the reply sits between the two sends";
}

TEST_F(UartLineTest, CtsFallsWhenTheHostIsFullAndNothingWrittenIsLost) {
    wire(",raw");
    std::string written;
    // The caller reads nothing: the socket and then the line's buffer fill, and CTS falls.
    for (size_t i = 0; i < 8 * 1024 * 1024 && (in(6) & 0x10) != 0; ++i) {
        if ((in(5) & 0x20) == 0) {
            pc::uart_flush_lines();
            continue;
        }
        char ch = char('a' + i % 26);
        out(0, uint8_t(ch));
        written.push_back(ch);
    }
    ASSERT_EQ(in(6) & 0x10, 0) << "CTS never fell";
    std::string got;
    char buffer[65536];
    while (got.size() < written.size()) {
        pollfd p{pair[1], POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) break;
        ssize_t n = read(pair[1], buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, size_t(n));
        pc::uart_poll_lines();  // the line writes what it holds once there is room
        pc::uart_flush_lines();
    }
    EXPECT_EQ(got.size(), written.size());
    EXPECT_TRUE(got == written);
    EXPECT_EQ(in(6) & 0x10, 0x10) << "CTS is up again once the caller has read";
}

TEST_F(UartLineTest, InputAndCarrierLossShowAfterTheLineFoundNothing) {
    wire(",raw");
    EXPECT_EQ(in(5) & 0x01, 0);
    EXPECT_EQ(in(6) & 0x80, 0x80);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(in(5) & 0x01, 0) << "nothing came yet";
    caller_writes("k");
    pc::uart_poll_lines();
    EXPECT_EQ(in(5) & 0x01, 0x01);
    EXPECT_EQ(in(0), 'k');
    EXPECT_EQ(in(5) & 0x01, 0);
    EXPECT_EQ(in(6) & 0x80, 0x80);
    close(pair[1]);
    pair[1] = -1;
    pc::uart_poll_lines();
    EXPECT_EQ(in(6) & 0x80, 0) << "carrier loss shows";
}

// With the line's word of room holding, +0 is still THR only while DLAB is clear.
TEST_F(UartLineTest, DivisorLatchWritesWhileTheLinesWordHoldsSendNothing) {
    wire(",raw");
    out(3, 0x03);
    out(0, 'a');  // the line's word of room now holds: the next byte would be gathered at once
    out(3, 0x83);
    out(0, 0x30);  // +0 and +1 are the divisor latch now, not THR and IER
    out(1, 0x00);
    EXPECT_EQ(in(0), 0x30);
    EXPECT_EQ(in(1), 0x00);
    out(3, 0x03);
    out(0, 'b');
    EXPECT_EQ(in(5) & 0x60, 0x60);
    EXPECT_EQ(caller_reads(), "ab") << "the divisor byte never reached the line";
}

// A chip whose registers have read the same for a while, on a line that found no input and whose
// change count stands: a hang-up signal, caller input, the caller leaving and its own register
// writes still show at the very next read.
TEST_F(UartLineTest, ARestingChipStillSeesHangUpInputAndItsOwnChanges) {
    wire(",raw");
    out(1, 0x03);  // received data and transmit-empty interrupts
    EXPECT_EQ(in(2), 0x02) << "THR empty when the interrupt was enabled";
    EXPECT_EQ(in(2), 0x01) << "reading IIR cleared it";
    auto at_rest = [] {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(in(5), 0x60);
            EXPECT_EQ(in(6), 0xB0) << "CTS, DSR, DCD";
            EXPECT_EQ(in(2), 0x01);
        }
    };
    at_rest();
    out(0, 'a');  // the line's word of room now holds (CTS on without asking)
    EXPECT_EQ(in(2), 0x02) << "THR taken, THRE raised";
    EXPECT_EQ(in(2), 0x01);
    at_rest();
    pc::test::set_hangup_signalled(true);
    EXPECT_EQ(in(6), 0x30) << "a hang-up signal drops the carrier at once";
    EXPECT_EQ(in(6), 0x30);
    pc::test::set_hangup_signalled(false);
    EXPECT_EQ(in(6), 0xB0);
    at_rest();
    out(1, 0x01);
    out(1, 0x03);
    EXPECT_EQ(in(2), 0x02) << "enabling the transmit-empty interrupt with THR empty raises it";
    at_rest();

    caller_writes("k");
    pc::uart_poll_lines();
    EXPECT_EQ(in(2), 0x04) << "received data";
    EXPECT_EQ(in(5), 0x61);
    EXPECT_EQ(in(0), 'k');
    EXPECT_EQ(in(5), 0x60);
    EXPECT_EQ(in(2), 0x01);
    at_rest();
    EXPECT_EQ(caller_reads(), "a");

    close(pair[1]);
    pair[1] = -1;
    pc::uart_poll_lines();
    EXPECT_EQ(in(6) & 0x80, 0) << "carrier loss shows";
}

}  // namespace
