// The host line over a socket pair (fd:N): output coalesced until a flush, the utf8 and telnet
// filters both ways, carrier while the other end is there, DTR off as the hang-up, CTS low while
// the host cannot take more.
#include "pc/caller_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "pc/runtime.h"

using namespace std::string_literals;

namespace {

// Both ends of the line live in one thread, so every helper has to return without the other side's
// help. open_with() makes the socket pair and hands one end to the line, which then owns it;
// send() and received() act as the door, caller_reads() and caller_writes() as the caller.
// TearDown() closes the door's end through the line and the caller's end directly.
class LineTest : public ::testing::Test {
protected:
    // -1 marks an end that is not open. A test that closes pair[1] itself must put -1 back, or
    // TearDown() would close the same number twice, and by then it may belong to another
    // descriptor.
    int pair[2] = {-1, -1};  // [0] the door's end, [1] the caller's
    pc::SerialLine line;

    // The line gets its end by number: with pair[0] at 5 and options ",telnet" the value is
    // "fd:5,telnet". The ASSERTs leave only this helper, so the calling test still runs on after a
    // failure here.
    void open_with(const std::string& options) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        std::string error;
        ASSERT_TRUE(pc::open_host_line("fd:" + std::to_string(pair[0]) + options, 0, line, error)) << error;
    }
    // Table tests also call this between rows. It leaves the old values in place, so such a caller
    // must reset `line` and open a new pair right after it; otherwise the next TearDown() would
    // close both ends a second time.
    void TearDown() override {
        if (line.close) line.close(line.user);  // closes the door's end
        if (pair[1] >= 0) close(pair[1]);
    }
    // Collects until 50 ms pass with nothing new, so an empty result means that nothing came
    // within that time; this is how a test shows that output is being held back.
    std::string caller_reads() {
        std::string got;
        char buffer[65536];
        pollfd p{pair[1], POLLIN, 0};
        while (poll(&p, 1, 50) > 0) {
            ssize_t n = read(pair[1], buffer, sizeof buffer);
            // A closed end keeps polling as readable while read() returns 0, so without this break
            // the loop would never finish.
            if (n <= 0) break;
            got.append(buffer, size_t(n));
        }
        return got;
    }
    void caller_writes(const std::string& bytes) {
        // Nothing reads the other end during this call, so the bytes must fit in the socket's
        // buffer at once; a short write fails the test.
        ASSERT_EQ(write(pair[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Returns how many bytes the line accepted, which is 0 when it can take no more, not how many
    // have reached the caller.
    size_t send(const std::string& bytes) {
        return line.write(line.user, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::string received() {
        // The line takes in the host's bytes here, once per call, before the reads. A long input
        // can therefore need several calls of received() to come through completely.
        line.poll(line.user);
        std::string got;
        uint8_t b;
        while (line.read(line.user, &b, 1) == 1) got.push_back(char(b));
        return got;
    }
};

TEST_F(LineTest, OutputIsCoalescedUntilFlushed) {
    open_with("");
    // Both sends are accepted in full, yet nothing is on the wire until flush(); then they arrive
    // joined as one text.
    EXPECT_EQ(send("hello "), 6u);
    EXPECT_EQ(send("world"), 5u);
    EXPECT_EQ(caller_reads(), "");
    line.flush(line.user);
    EXPECT_EQ(caller_reads(), "hello world");
}

TEST_F(LineTest, FiltersBothWays) {
    // Each row is checked in both directions. Telnet doubles FF because a single FF starts a
    // command, and an incoming CR LF reaches the door as CR alone. UTF-8 turns CP437 B3 into E2 94
    // 82, and a character with no CP437 code, such as E2 82 AC, arrives as "?". An RLogin size
    // message is FF FF "ss" and eight more bytes: in FF FF FF "ss" "12345678" "z" the first FF is
    // data, the next twelve bytes go, and FF "z" stays.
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
        // RLogin: the client's window-size messages go; everything else, FF included, stays.
        {",rlogin", "\xFF", "\xFF", "a\xFF\xFFss\0\x19\0\x50\0\0\0\0b"s, "ab"},
        {",rlogin", "", "", "\xFF\xFFss12345678\xFF\xFFss87654321c"s, "c"},
        {",rlogin", "", "", "\xFFx\xFF\xFFy\xFF\xFF\xFFss12345678z"s, "\xFFx\xFF\xFFy\xFFz"s},
        {",rlogin", "", "", "\xFF\xFFs!"s, "\xFF\xFFs!"s},
        {",rlogin,utf8", "\xB3", "\xE2\x94\x82", "\xFF\xFFss\0\x19\0\x50\0\0\0\0\xC3\xA9"s, "\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // A fresh connection for each row keeps the filter state and unread bytes of the previous
        // one out of the comparison.
        TearDown();
        line = {};
        open_with(c.options);
        // A telnet line speaks first. Its opening negotiations are read away here, or they would
        // stand in front of out_wire; the other rows skip the read and its 50 ms wait.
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
    // Cycling letters give neighbouring bytes different values, so the final comparison checks
    // order as well as length.
    for (int i = 0; i < 20000; ++i) typed.push_back(char('a' + i % 26));
    caller_writes(typed);
    std::string got;
    // The limit of 100 rounds makes lost input fail the comparison instead of looping forever.
    for (int round = 0; round < 100 && got.size() < typed.size(); ++round) got += received();
    EXPECT_EQ(got, typed);
}

TEST_F(LineTest, CarrierFollowsTheOtherEnd) {
    open_with("");
    EXPECT_TRUE(line.carrier(line.user));
    EXPECT_FALSE(line.far_end_gone(line.user));
    close(pair[1]);
    // The descriptor is already closed, so this keeps TearDown() away from it. The poll() that
    // follows gives the line its chance to notice the close.
    pair[1] = -1;
    line.poll(line.user);
    EXPECT_FALSE(line.carrier(line.user));
    EXPECT_TRUE(line.far_end_gone(line.user)) << "a socket's close is final";
    EXPECT_TRUE(line.clear_to_send(line.user)) << "a dead line does not hold the sender";
    // A dead line still accepts all four bytes although nobody will read them, so a program that
    // keeps sending until everything is taken does not get stuck after the caller has left.
    EXPECT_EQ(send("lost"), 4u);
}

// The far end's close is final on a socket, a pipe or a pty, whose terminal end stays hung up once
// the host has closed the other end; a serial device's carrier may come back and it is never said
// to be final (the serial end-to-end tests).
TEST(LineFarEnd, ItsCloseIsFinalOnASocketAPipeOrAPty) {
    // final_close is the answer expected from far_end_gone() once the far end is shut. Carrier has
    // to drop in each row as well, and before the close both answers must show a live line.
    struct Case {
        const char* name;
        bool final_close;
    } cases[] = {{"socket", true}, {"pipe", true}, {"pty", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int door_end = -1, far_end = -1;
        std::string kind = c.name;
        if (kind == "socket") {
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            door_end = pair[0];
            far_end = pair[1];
        } else if (kind == "pipe") {
            // The line gets the reading end only, so nothing may be sent in this row; the close of
            // the writing end is what it has to detect.
            int pipe_ends[2];
            ASSERT_EQ(pipe(pipe_ends), 0);
            door_end = pipe_ends[0];
            far_end = pipe_ends[1];
        } else {
            // The test holds the controlling side and the line gets the terminal side. grantpt()
            // and unlockpt() must come before the terminal can be opened. O_NOCTTY keeps the pty
            // from becoming the test process's own terminal, since closing the other side would
            // then send it a hang-up signal.
            far_end = posix_openpt(O_RDWR | O_NOCTTY);
            ASSERT_GE(far_end, 0);
            ASSERT_EQ(grantpt(far_end), 0);
            ASSERT_EQ(unlockpt(far_end), 0);
            door_end = open(ptsname(far_end), O_RDWR | O_NOCTTY);
            ASSERT_GE(door_end, 0);
        }
        pc::SerialLine line;
        std::string error;
        ASSERT_TRUE(pc::open_host_line("fd:" + std::to_string(door_end), 0, line, error)) << error;
        line.poll(line.user);
        EXPECT_TRUE(line.carrier(line.user));
        EXPECT_FALSE(line.far_end_gone(line.user));
        close(far_end);
        line.poll(line.user);
        EXPECT_FALSE(line.carrier(line.user));
        EXPECT_EQ(line.far_end_gone(line.user), c.final_close);
        // The line owns door_end from the moment it is opened, so it is closed through the line
        // and never directly; far_end was the test's to close.
        line.close(line.user);
    }
}

TEST_F(LineTest, DtrOffHangsUpAfterSendingWhatWasQueued) {
    open_with("");
    send("bye");
    // DTR is raised first so that the next call is a real change from on to off. "bye" was never
    // flushed: the three bytes read below show that the hang-up itself sends what is queued before
    // it closes.
    line.set_dtr(line.user, true);
    EXPECT_TRUE(line.carrier(line.user));
    line.set_dtr(line.user, false);
    EXPECT_FALSE(line.carrier(line.user));
    EXPECT_FALSE(line.far_end_gone(line.user)) << "the door hung up, not the caller";
    char buffer[16];
    EXPECT_EQ(read(pair[1], buffer, sizeof buffer), 3);
    // This read blocks, so a line left open would show up as a test that hangs here, not as a
    // wrong value.
    EXPECT_EQ(read(pair[1], buffer, sizeof buffer), 0) << "the caller sees the end of the connection";
}

TEST_F(LineTest, CtsLowWhileTheHostCannotTakeMore) {
    open_with("");
    // No one reads while the line is filled, so the host's buffer and then the line's own must run
    // full. The limit of 64u << 20, which is 67108864 bytes or 16384 blocks, ends the loop if CTS
    // never falls. `taken` adds up what send() accepted, since a block may be taken in part.
    std::string block(4096, 'x');
    size_t taken = 0;
    while (line.clear_to_send(line.user) && taken < (64u << 20)) taken += send(block);
    EXPECT_FALSE(line.clear_to_send(line.user));
    // With CTS low even a single byte is refused, so the sender knows that it still has to send
    // it.
    EXPECT_EQ(send("y"), 0u);
    // The caller reads everything: the held output goes out and CTS comes back.
    size_t got = 0;
    for (int round = 0; round < 1000 && got < taken; ++round) {
        // Each poll() lets the line push held output into the room that the last read made. The
        // total must match `taken` exactly, which shows that nothing was dropped or sent twice.
        line.poll(line.user);
        got += caller_reads().size();
    }
    EXPECT_EQ(got, taken);
    EXPECT_TRUE(line.clear_to_send(line.user));
}

// The same line over a TCP connection of 127.0.0.1 (raw), whose send queue the line can look into.
class TcpLineTest : public LineTest {
protected:
    void open_tcp() {
        // One thread can play both sides because the kernel completes connect() against the listen
        // queue before accept() is called. The port is left at 0 for the system to choose, and
        // getsockname() fetches it for the connect.
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        pair[1] = socket(AF_INET, SOCK_STREAM, 0);
        // A small receive buffer makes the caller's window fill quickly. It has to be set before
        // connect() to limit the window from the start.
        int small = 8192;
        setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ASSERT_EQ(connect(pair[1], reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        pair[0] = accept(listener, nullptr, nullptr);
        close(listener);
        ASSERT_GE(pair[0], 0);
        // A fixed send buffer keeps the host from growing the queue by itself, so that fill()
        // reaches a full one after a moderate amount of data.
        int queue = 65536;
        setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &queue, sizeof queue);
        std::string error;
        ASSERT_TRUE(pc::open_host_line("fd:" + std::to_string(pair[0]) + ",raw", 0, line, error)) << error;
    }
    // Writes until the line holds its output (the host's queue is full); returns what it took.
    size_t fill() {
        // Each block is flushed at once so that it goes into the host's queue and is not merely
        // kept for coalescing. The result counts what the line accepted, including bytes that are
        // still queued on either side.
        std::string block(4096, 'x');
        size_t written = 0;
        for (int i = 0; i < 100000 && line.clear_to_send(line.user); ++i) {
            written += send(block);
            line.flush(line.user);
        }
        return written;
    }
};

// What the caller takes out of a full send queue counts, though the line takes no more output.
TEST_F(TcpLineTest, TheBytesTakenCountWhatLeavesTheSendQueue) {
    open_tcp();
    size_t written = fill();
    ASSERT_FALSE(line.clear_to_send(line.user));
    uint64_t before = line.taken(line.user);
    EXPECT_LT(before, written) << "the queue holds bytes the caller has not taken";
    char buffer[4096];
    uint64_t now = before;
    // One read need not move the count, because the caller's system announces new room only after
    // enough has been taken. The loop therefore reads up to 4096 bytes at a time, gives the
    // acknowledgement up to 10 ms, and stops at the first change or after 500 rounds.
    for (int i = 0; i < 500 && now == before; ++i) {
        ASSERT_GT(read(pair[1], buffer, sizeof buffer), 0);
        pollfd p{pair[0], POLLOUT, 0};
        poll(&p, 1, 10);
        now = line.taken(line.user);
    }
    EXPECT_GT(now, before) << "a caller who reads is seen to take bytes";
    // The count may never pass what was written; more would mean that bytes still in the queue
    // were counted as taken.
    EXPECT_LE(now, written);
}

// A line whose held output has not moved for a second is not waited on again at the hang-up.
TEST_F(TcpLineTest, DtrOffOnALineThatTakesNothingDoesNotWaitAgain) {
    open_tcp();
    fill();
    ASSERT_FALSE(line.clear_to_send(line.user));
    uint64_t taken = line.taken(line.user);
    timespec start{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    // `start` is captured by reference, so setting it again restarts the measurement. A negative
    // nanosecond part is fine: from 1 s 900000000 ns to 3 s 100000000 ns gives 2 - 0.8 = 1.2
    // seconds.
    auto seconds_since = [&start, &now] {
        clock_gettime(CLOCK_MONOTONIC, &now);
        return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
    };
    // The caller's window fills, then the line sees nothing taken for longer than its drain waits.
    for (int i = 0; i < 200 && seconds_since() < 1.2; ++i) {
        pollfd p{pair[0], POLLOUT, 0};
        poll(&p, 1, 50);
        // Any movement restarts the clock, so the 1.2 seconds asserted below are an unbroken
        // standstill and not just time since the fill.
        if (line.taken(line.user) != taken) {
            taken = line.taken(line.user);
            clock_gettime(CLOCK_MONOTONIC, &start);
        }
    }
    ASSERT_GE(seconds_since(), 1.2) << "the queue kept moving";
    clock_gettime(CLOCK_MONOTONIC, &start);
    line.set_dtr(line.user, false);
    EXPECT_LT(seconds_since(), 0.5) << "the hang-up does not wait another second on the stuck queue";
    EXPECT_FALSE(line.carrier(line.user));
}

// A telnet caller that agrees to binary both ways and names its terminal (or refuses, or says
// nothing), then the door's output of a cleared page with CP437 glyphs and the kit's arrow.
class TerminalChoiceTest : public LineTest {
protected:
    // A three-byte telnet command: 255 opens it, then 251 is WILL, 252 WONT and 253 DO, then the
    // option, where 0 is binary and 24 the terminal type.
    static std::string cmd(uint8_t verb, uint8_t option) { return {char(255), char(verb), char(option)}; }
    static std::string named(const std::string& name) {
        // named("xterm") is FF FB 18, the offer to tell the type, then FF FA 18 00 "xterm" FF F0,
        // the type itself. The braces build the string from a list of bytes because a plain
        // literal would end at the 0.
        return cmd(251, 24) + std::string{char(255), char(250), 24, 0} + name + std::string{char(255), char(240)};
    }
    // DO 0 lets the door send binary, and WILL 0 says that the caller does so too. The two
    // directions are independent.
    static std::string binary_both_ways() { return cmd(253, 0) + cmd(251, 0); }
    // What the caller receives of `out` and of the hang-up after it (telnet commands left out).
    std::string call(const std::string& options, const std::string& answer, const std::string& out) {
        // The answer has to be on the wire before send(), since the first output waits for it.
        // Hanging up in place of a flush also brings in what the line adds at the end of a call,
        // such as the final colour reset in page_as_unicode.
        open_with(options);
        caller_reads();
        if (!answer.empty()) caller_writes(answer);
        send(out);
        line.set_dtr(line.user, false);
        std::string wire = caller_reads(), data;
        // A command is three bytes: i += 2 and the loop's own step pass it. A 250 block is skipped
        // up to its closing 255 240. A doubled FF would be taken for a command too, so `out` must
        // not contain FF.
        for (size_t i = 0; i < wire.size(); ++i) {
            if (uint8_t(wire[i]) != 255) {
                data.push_back(wire[i]);
            } else if (i + 1 < wire.size() && uint8_t(wire[i + 1]) == 250) {
                i = wire.find(std::string{char(255), char(240)}, i);
                if (i == std::string::npos) break;
                ++i;
            } else {
                i += 2;
            }
        }
        return data;
    }
};

// Holds two plain clears and one written as 0;2J, glyphs above 7Fh, and 18h, which is an arrow in
// CP437 but a control code elsewhere. For a Unicode terminal each plain clear gains ESC[H, because
// such terminals leave the cursor where it was while ANSI BBS terminals move it home; the 0;2J
// form gets none.
const std::string page = "\x1b[2J\x1b[1;37m\xC9\xCD\xBB 212\x18\x08 \x08\r\n\x1b[0;2J\x1b[2Jx";
const std::string page_as_cp437 = page;
const std::string page_as_unicode =
    "\x1b[2J\x1b[H\x1b[1;37m\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 212\xE2\x86\x91\x08 \x08\r\n"
    "\x1b[0;2J\x1b[2J\x1b[Hx\x1b[0m";

TEST_F(TerminalChoiceTest, TheCallersTerminalTypeChoosesTheBytes) {
    // BBS terminal names, unknown or empty names and a refusal (252) give CP437; Unix terminal
    // names give UTF-8, in either letter case. An explicit cp437 or utf8 option wins over the
    // name, and without telnet the option alone decides.
    struct Case {
        const char* options;
        std::string answer;
        const std::string& expected;
    } cases[] = {
        {",telnet", named("SYNCTERM"), page_as_cp437},
        {",telnet", named("syncterm"), page_as_cp437},
        {",telnet", named("NetRunner"), page_as_cp437},
        {",telnet", named("ANSI"), page_as_cp437},
        {",telnet", named("ansi-bbs"), page_as_cp437},
        {",telnet", named("PCANSI"), page_as_cp437},
        {",telnet", named("dumb"), page_as_cp437},
        {",telnet", named("UNKNOWN"), page_as_cp437},
        {",telnet", named(""), page_as_cp437},
        {",telnet", cmd(252, 24), page_as_cp437},
        {",telnet", named("XTERM-256COLOR"), page_as_unicode},
        {",telnet", named("xterm"), page_as_unicode},
        {",telnet", named("screen.xterm-256color"), page_as_unicode},
        {",telnet", named("tmux-256color"), page_as_unicode},
        {",telnet", named("LINUX"), page_as_unicode},
        {",telnet", named("rxvt-unicode-256color"), page_as_unicode},
        {",telnet", named("VT100"), page_as_unicode},
        {",telnet", named("vt220"), page_as_unicode},
        {",telnet,cp437", named("xterm"), page_as_cp437},
        {",telnet,utf8", named("SYNCTERM"), page_as_unicode},
        {",utf8", "", page_as_unicode},
        {"", "", page_as_cp437},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " answer " + c.answer);
        TearDown();
        line = {};
        EXPECT_EQ(call(c.options, binary_both_ways() + c.answer, page), c.expected);
    }
}

TEST_F(TerminalChoiceTest, ACallerWhoNeverAnswersGetsTheBbsBytesAfterABoundedWait) {
    // Agreeing to binary is not a terminal type, so the line gives up waiting and falls back to
    // CP437.
    EXPECT_EQ(call(",telnet", binary_both_ways(), page), page_as_cp437);
}

// After the host's hang-up signal the first output does not wait the second for an answer.
TEST_F(TerminalChoiceTest, TheHangUpSignalEndsTheWaitForTheAnswer) {
    open_with(",telnet");
    caller_reads();
    caller_writes(binary_both_ways());
    // This flag is not part of the line and would outlast the test, so it is cleared right after
    // the measured send() and before the check.
    pc::test::set_hangup_signalled(true);
    auto start = std::chrono::steady_clock::now();
    send("x");
    auto waited = std::chrono::steady_clock::now() - start;
    pc::test::set_hangup_signalled(false);
    EXPECT_LT(waited, std::chrono::milliseconds(500));
}

TEST_F(TerminalChoiceTest, AnAnswerAfterTheWaitServesTheRestOfTheCall) {
    open_with(",telnet");
    caller_reads();
    caller_writes(binary_both_ways());
    send("\xCD");  // no answer within the wait: CP437
    line.flush(line.user);
    caller_writes(named("xterm"));
    // Called for its poll(): the late answer must be taken in before the next send, or the second
    // glyph would go out as CP437 too.
    received();
    send("\xCD");
    line.flush(line.user);
    std::string wire = caller_reads();
    EXPECT_NE(wire.find("\xCD"), std::string::npos);
    EXPECT_NE(wire.find("\xE2\x95\x90"), std::string::npos) << "the second one as UTF-8";
}

TEST_F(TerminalChoiceTest, ABareCrIsFollowedByNulWithoutBinary) {
    struct Case {
        // Outside binary mode telnet wants a NUL after a CR that no LF follows: "a\rb\r\nc\r"
        // grows from 7 bytes to 9, with the CR LF pair untouched and the last CR completed as
        // well. The explicit lengths keep the literals from ending at their first NUL.
        std::string answer;
        std::string out, expected;
    } cases[] = {
        {named("SYNCTERM"), "a\rb\r\nc\r", std::string("a\r\0b\r\nc\r\0", 9)},
        {named("SYNCTERM"), "\r\r\n\r", std::string("\r\0\r\n\r\0", 6)},
        {binary_both_ways() + named("SYNCTERM"), "a\rb\r\nc\r", "a\rb\r\nc\r"},
        {cmd(253, 0) + named("SYNCTERM"), "a\rb", "a\rb"},  // the door's side is binary: enough
        {cmd(251, 0) + named("SYNCTERM"), "a\rb", std::string("a\r\0b", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        TearDown();
        line = {};
        EXPECT_EQ(call(",telnet", c.answer, c.out), c.expected);
    }
}

TEST_F(TerminalChoiceTest, TypedKeysDuringTheWaitAreKept) {
    open_with(",telnet");
    caller_reads();
    // Keys stand on both sides of the terminal answer, so the wait inside send() meets them while
    // looking for it; they must come out in order with the negotiation removed.
    caller_writes("s\r" + named("xterm") + "212\r");
    send("x");
    EXPECT_EQ(received(), "s\r212\r");
}

}  // namespace

namespace {

TEST(LineValues, RefusedWithAReason) {
    // Among these are an unknown kind, a bad or absent port, a descriptor that is not a number or
    // not open, an unknown option, and options that exclude each other.
    const char* values[] = {"bogus", "tcp-listen:127.0.0.1:notaport", "tcp:nohostport", "fd:abc", "fd:987654",
                            "/dev/acdoor-no-such-device", "none,fast", "stdio,telnet,fast", "stdio,utf8,cp437",
                            "stdio,rlogin,telnet"};
    for (const char* value : values) {
        pc::SerialLine line;
        std::string error;
        EXPECT_FALSE(pc::open_host_line(value, 0, line, error)) << value;
        EXPECT_FALSE(error.empty()) << value;
        // A refusal must leave the line unconnected. "none" below also leaves read empty but
        // returns true, so success alone does not mean that there is a line to read from.
        EXPECT_EQ(line.read, nullptr) << value;
    }
    pc::SerialLine line;
    std::string error;
    EXPECT_TRUE(pc::open_host_line("none", 0, line, error));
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
    // Opening returns before accept() is called, because the listen queue already completes the
    // connection. The port comes from getsockname() in network order, hence ntohs().
    ASSERT_TRUE(pc::open_host_line("tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port)), 0, line, error))
        << error;
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(line.carrier(line.user));
    char hello[64];
    // Seven negotiations of three bytes each make 21, though the value names no telnet option.
    EXPECT_EQ(read(peer, hello, sizeof hello), 21) << "the door's seven opening negotiations";
    EXPECT_EQ(uint8_t(hello[0]), 255);
    line.close(line.user);
    EXPECT_EQ(read(peer, hello, sizeof hello), 0);
    close(peer);
    close(listener);
}

}  // namespace
