// The host line over a socket pair (fd:N): output coalesced until a flush, the utf8 and telnet
// filters both ways, carrier while the other end is there, DTR off as the hang-up, CTS low while
// the host cannot take more.
#include "pc/host/host_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

class LineTest : public ::testing::Test {
protected:
    int pair[2] = {-1, -1};  // [0] the door's end, [1] the caller's
    pc::SerialLine line;

    void open_with(const std::string& options) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        std::string error;
        ASSERT_TRUE(pc::host::open_line("fd:" + std::to_string(pair[0]) + options, 0, line, error)) << error;
    }
    void TearDown() override {
        if (line.close) line.close(line.user);  // closes the door's end
        if (pair[1] >= 0) close(pair[1]);
    }
    std::string caller_reads() {
        std::string got;
        char buffer[65536];
        pollfd p{pair[1], POLLIN, 0};
        while (poll(&p, 1, 50) > 0) {
            ssize_t n = read(pair[1], buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, size_t(n));
        }
        return got;
    }
    void caller_writes(const std::string& bytes) {
        ASSERT_EQ(write(pair[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    size_t send(const std::string& bytes) {
        return line.write(line.user, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::string received() {
        line.poll(line.user);
        std::string got;
        uint8_t b;
        while (line.read(line.user, &b, 1) == 1) got.push_back(char(b));
        return got;
    }
};

TEST_F(LineTest, OutputIsCoalescedUntilFlushed) {
    open_with("");
    EXPECT_EQ(send("hello "), 6u);
    EXPECT_EQ(send("world"), 5u);
    EXPECT_EQ(caller_reads(), "");
    line.flush(line.user);
    EXPECT_EQ(caller_reads(), "hello world");
}

TEST_F(LineTest, FiltersBothWays) {
    struct Case {
        const char* options;
        std::string out, out_wire;  // what the door sends, what the caller gets
        std::string in_wire, in;    // what the caller sends, what the door gets
    } cases[] = {
        {"", "\xB3\xFF\r\n", "\xB3\xFF\r\n", "\xFF\r\n", "\xFF\r\n"},
        {",raw", "\xFF", "\xFF", "\xFF", "\xFF"},
        {",telnet", "a\xFF" "b", "a\xFF\xFF" "b", "x\xFF\xFFy\r\n", "x\xFFy\r"},
        {",utf8", "\xB3\x82" "A\r\n", "\xE2\x94\x82\xC3\xA9" "A\r\n", "\xC3\xA9\xE2\x94\x82z\xE2\x82\xAC", "\x82\xB3z?"},
        {",telnet,utf8", "\xFF", "\xC2\xA0", "\xFF\xFF", "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        TearDown();
        line = {};
        open_with(c.options);
        std::string hello = std::string(c.options).find("telnet") != std::string::npos ? caller_reads() : "";
        send(c.out);
        line.flush(line.user);
        EXPECT_EQ(caller_reads(), c.out_wire);
        caller_writes(c.in_wire);
        EXPECT_EQ(received(), c.in);
    }
}

TEST_F(LineTest, InputBeyondTheLineBufferWaitsInTheHostUntilTaken) {
    open_with("");
    std::string typed;
    for (int i = 0; i < 20000; ++i) typed.push_back(char('a' + i % 26));
    caller_writes(typed);
    std::string got;
    for (int round = 0; round < 100 && got.size() < typed.size(); ++round) got += received();
    EXPECT_EQ(got, typed);
}

TEST_F(LineTest, CarrierFollowsTheOtherEnd) {
    open_with("");
    EXPECT_TRUE(line.carrier(line.user));
    close(pair[1]);
    pair[1] = -1;
    line.poll(line.user);
    EXPECT_FALSE(line.carrier(line.user));
    EXPECT_TRUE(line.clear_to_send(line.user)) << "a dead line does not hold the sender";
    EXPECT_EQ(send("lost"), 4u);
}

TEST_F(LineTest, DtrOffHangsUpAfterSendingWhatWasQueued) {
    open_with("");
    send("bye");
    line.set_dtr(line.user, true);
    EXPECT_TRUE(line.carrier(line.user));
    line.set_dtr(line.user, false);
    EXPECT_FALSE(line.carrier(line.user));
    char buffer[16];
    EXPECT_EQ(read(pair[1], buffer, sizeof buffer), 3);
    EXPECT_EQ(read(pair[1], buffer, sizeof buffer), 0) << "the caller sees the end of the connection";
}

TEST_F(LineTest, CtsLowWhileTheHostCannotTakeMore) {
    open_with("");
    std::string block(4096, 'x');
    size_t taken = 0;
    while (line.clear_to_send(line.user) && taken < (64u << 20)) taken += send(block);
    EXPECT_FALSE(line.clear_to_send(line.user));
    EXPECT_EQ(send("y"), 0u);
    // The caller reads everything: the held output goes out and CTS comes back.
    size_t got = 0;
    for (int round = 0; round < 1000 && got < taken; ++round) {
        line.poll(line.user);
        got += caller_reads().size();
    }
    EXPECT_EQ(got, taken);
    EXPECT_TRUE(line.clear_to_send(line.user));
}

}  // namespace

namespace {

TEST(LineValues, RefusedWithAReason) {
    const char* values[] = {"bogus", "tcp-listen:127.0.0.1:notaport", "tcp:nohostport", "fd:abc", "fd:987654",
                            "/dev/acdoor-no-such-device", "none,fast", "stdio,telnet,fast"};
    for (const char* value : values) {
        pc::SerialLine line;
        std::string error;
        EXPECT_FALSE(pc::host::open_line(value, 0, line, error)) << value;
        EXPECT_FALSE(error.empty()) << value;
        EXPECT_EQ(line.read, nullptr) << value;
    }
    pc::SerialLine line;
    std::string error;
    EXPECT_TRUE(pc::host::open_line("none", 0, line, error));
    EXPECT_EQ(line.read, nullptr) << "nothing connected";
}

TEST(LineValues, TcpConnectsOutWithTelnetByDefault) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    pc::SerialLine line;
    std::string error;
    ASSERT_TRUE(pc::host::open_line("tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port)), 0, line, error))
        << error;
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(line.carrier(line.user));
    char hello[64];
    EXPECT_EQ(read(peer, hello, sizeof hello), 18) << "the door's six opening negotiations";
    EXPECT_EQ(uint8_t(hello[0]), 255);
    line.close(line.user);
    EXPECT_EQ(read(peer, hello, sizeof hello), 0);
    close(peer);
    close(listener);
}

}  // namespace
