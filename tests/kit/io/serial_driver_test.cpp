// The kit's serial driver on both paths, against a scripted caller on COM1's loopback line and the
// stepped clock (waits take no real time). Every test runs on both kinds of loopback line: the
// plain one, which the chip asks about every byte, and the host-like one, whose word of room the
// chip gathers output on and which it asks for input and carrier only when its change count moved.
#include "kit/io/serial_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "kit/core/kit_state.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/io/caller_input.h"
#include "kit/io/caller_output.h"
#include "kit/services/heap_strings.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/runtime.h"
#include "pc/screen.h"
#include "pc/serial_test_face.h"
#include "pc/test_face.h"
#include "pc/wait.h"

namespace {

std::string local_screen_text;
void capture_local_screen(const char* text, size_t length) { local_screen_text.append(text, length); }

enum class Path { bios, driver };
const char* path_name(Path p) { return p == Path::bios ? "BIOS" : "driver"; }

enum class Line { plain, like_host };
void PrintTo(Line line, std::ostream* out) { *out << (line == Line::plain ? "plain line" : "host-like line"); }

class SerialDriverTest : public ::testing::TestWithParam<Line> {
protected:
    void SetUp() override {
        pc::test::clock_set_stepped({2026, 12, 23, 3, 10, 0, 0, 0});
        pc::port_out(0x21, 0xB8);  // the PC's usual mask: timer, keyboard, IRQ 2 and IRQ 6 open
        loopback();
        pc::enable_interrupts();
        local_login = false;
        seven_bit_link = false;
        local_echo = true;
        pcboard_setup.comm_port = 0;
        pcboard_setup.ignore_cts = false;
        local_screen_text.clear();
        pc::set_default_output(capture_local_screen);
    }
    void TearDown() override {
        pc::test::serial_set_cts(0, true);
        close_port();
        pc::set_default_output(nullptr);
    }

    // A fresh loopback line on COM1, of the test's kind.
    void loopback() {
        if (GetParam() == Line::like_host) {
            pc::test::serial_loopback_like_host(0);
        } else {
            pc::test::serial_loopback(0);
        }
    }
    void open(Path path) {
        use_bios_serial = path == Path::bios;
        open_port();
    }
    // Text of `length` characters cycling through the letters.
    static std::string letters(size_t length) {
        std::string s;
        for (size_t i = 0; i < length; ++i) s.push_back(char('a' + i % 26));
        return s;
    }
    // Queues `bytes` on the transmit ring while CTS holds them there.
    static void queue_held(size_t bytes) {
        pc::test::serial_set_cts(0, false);
        while (bytes > 0) {
            size_t piece = bytes < 255 ? bytes : 255;
            send_text(letters(piece));
            bytes -= piece;
        }
    }
    // What reached the caller, once pending interrupts have run.
    static std::string caller_got() {
        pc::machine_boundary();
        return pc::test::serial_caller_take(0);
    }
    static std::string read_all() {
        std::string got;
        while (caller_byte_waiting()) got.push_back(char(read_caller_byte()));
        return got;
    }
};

TEST_P(SerialDriverTest, InstallSetsRegistersAndRemoveRestoresOnlyThisPortsMaskBit) {
    pc::port_out(0x3FB, 0x03);  // 8N1, as PCBoard left it
    pc::port_out(0x3FC, 0x00);
    pc::port_out(0x3F9, 0x00);
    open(Path::driver);
    EXPECT_EQ(pc::get_vector(12), serial_interrupt);
    EXPECT_EQ(pc::port_in(0x3FC) & 0x0B, 0x0B);  // DTR, RTS (select_port) and OUT2
    EXPECT_EQ(pc::port_in(0x3F9), 0x03);
    EXPECT_EQ(pc::port_in(0x21), 0xA8);          // IRQ 4 unmasked
    EXPECT_EQ(saved_pic_mask, 0xB8);

    pc::port_out(0x21, pc::port_in(0x21) | 0x01);  // someone masks the timer meanwhile
    close_port();
    EXPECT_EQ(pc::port_in(0x21), 0xB9) << "IRQ 4 masked again, the timer left masked";
    EXPECT_EQ(pc::get_vector(12), nullptr);
    EXPECT_EQ(pc::port_in(0x3FB), 0x03);
    EXPECT_EQ(pc::port_in(0x3FC), 0x03) << "saved after raise_dtr: DTR and RTS stay on";
    EXPECT_EQ(pc::port_in(0x3F9), 0x00);
    EXPECT_EQ(saved_vector, nullptr);
    EXPECT_TRUE(use_bios_serial);
    close_port();  // removing twice does nothing
    EXPECT_EQ(pc::port_in(0x3FC), 0x03);
}

TEST_P(SerialDriverTest, ReceivedBytesByPath) {
    struct Case {
        Path path;
        bool seven_bit;
        std::string sent;
        std::string delivered;
    } cases[] = {
        {Path::driver, false, "AB\xE3" "C", "ABC"},          // 0xE3 never delivered
        {Path::bios, false, "AB\xE3" "C", "AB\xE3" "C"},    // queued like any byte
        {Path::driver, true, "\xC1z", "Az"},                // seven-bit rule
        {Path::bios, true, "\xC1z", "\xC1z"},               // not on the BIOS path
        {Path::driver, false, "\xC1", "\xC1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(path_name(c.path)) + " " + (c.seven_bit ? "7-bit" : "8-bit"));
        loopback();
        seven_bit_link = c.seven_bit;
        open(c.path);
        pc::test::serial_caller_send(0, c.sent);
        EXPECT_EQ(read_all(), c.delivered);
        close_port();
    }
}

TEST_P(SerialDriverTest, CtrlSHoldsOutputUntilAnyNextByte) {
    open(Path::driver);
    pc::test::serial_caller_send(0, "\x13");
    send_text("hello");
    EXPECT_EQ(caller_got(), "");
    EXPECT_EQ(transmit_ring.count, 5);
    pc::test::serial_caller_send(0, "q");  // not Ctrl-Q: any byte resumes
    EXPECT_EQ(caller_got(), "hello");
    EXPECT_FALSE(caller_byte_waiting()) << "the resuming byte is not input";

    xoff_char = 0xFF;  // get_key waiting: Ctrl-S is an ordinary key
    pc::test::serial_caller_send(0, "\x13");
    EXPECT_EQ(read_all(), "\x13");
    // ... and so is 0xFF itself: it neither holds output nor swallows the next key.
    pc::test::serial_caller_send(0, "\xFF" "a");
    EXPECT_EQ(read_all(), "\xFF" "a");
    send_text("more");
    EXPECT_EQ(caller_got(), "more");
}

TEST_P(SerialDriverTest, CtrlKEmptiesTransmitRingAndQueuesCarriageReturn) {
    open(Path::driver);
    queue_held(1000);
    line_count = 5;
    typeahead = "xyz";
    pc::test::serial_caller_send(0, "\x0B");
    EXPECT_EQ(transmit_ring.count, 0);
    EXPECT_EQ(transmit_ring.head, 1);
    EXPECT_EQ(transmit_ring.tail, 1);
    EXPECT_EQ(line_count, 2000);
    EXPECT_EQ(typeahead.view(), "\r");
    EXPECT_FALSE(caller_byte_waiting()) << "Ctrl-K itself is not delivered";
    pc::test::serial_set_cts(0, true);
    send_text("after");
    EXPECT_EQ(caller_got(), "after");
}

// The caller's Ctrl-K arrives while send_text is still queueing: the handler empties the ring at
// that byte's boundary, and the rest of the text is queued on the ring as the handler left it.
bool ctrl_k_armed = false;
void ctrl_k_at_next_poll() {
    if (!ctrl_k_armed) return;
    ctrl_k_armed = false;
    pc::test::serial_caller_send(0, "\x0B");
}

TEST_P(SerialDriverTest, CtrlKWhileATextIsQueuedKeepsOnlyWhatFollowsIt) {
    static bool hooked = false;
    if (!hooked) pc::add_device_poll(ctrl_k_at_next_poll);
    hooked = true;
    open(Path::driver);
    pc::test::serial_set_cts(0, false);
    std::string text = letters(255);
    // The machine looks at its devices at the 100th boundary, which is the one after byte 100 (a
    // boundary poll waits for 1 ms of host time since the one before).
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ctrl_k_armed = true;
    pc::test::clock_read_after_boundaries(100);
    send_text(text);
    ASSERT_FALSE(ctrl_k_armed) << "the poll did not come during the text";
    EXPECT_EQ(line_count, 2000);
    size_t kept = transmit_ring.count;
    EXPECT_EQ(kept, 155u);
    EXPECT_EQ(transmit_ring.tail, 1);
    EXPECT_EQ(transmit_ring.head, kept + 1);
    pc::test::serial_set_cts(0, true);
    send_text("!");
    EXPECT_EQ(caller_got(), text.substr(255 - kept) + "!");
}

TEST_P(SerialDriverTest, CtsLowHoldsOutputUnlessIgnoreCts) {
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "ignore_cts" : "obey CTS");
        loopback();
        pc::test::serial_set_cts(0, false);
        pcboard_setup.ignore_cts = ignore;
        open(Path::driver);
        send_text("abc");
        EXPECT_EQ(caller_got(), ignore ? "abc" : "");
        EXPECT_EQ(transmit_ring.count, ignore ? 0 : 3);
        pc::test::serial_set_cts(0, true);
        close_port();
        EXPECT_EQ(caller_got(), ignore ? "" : "abc") << "close drains the ring";
    }
}

TEST_P(SerialDriverTest, HighWaterMarkDecidesWhetherSendTextWaits) {
    struct Case {
        size_t queued;
        bool waits;
    } cases[] = {{2700, false}, {2701, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued);
        loopback();
        open(Path::driver);
        queue_held(c.queued);
        ASSERT_EQ(transmit_ring.count, c.queued);
        // The host takes 301 bytes once CTS is up: exactly enough to fall to 2400.
        pc::test::serial_set_host_room(0, 301);
        pc::test::serial_set_cts(0, c.waits);
        uint64_t before = pc::clock_elapsed_ms();
        send_text(letters(255));
        if (c.waits) {
            EXPECT_EQ(caller_got().size(), 301u);
            EXPECT_LE(transmit_ring.count, transmit_low_water + 255);
            EXPECT_GT(pc::clock_elapsed_ms(), before);
        } else {
            EXPECT_EQ(transmit_ring.count, 2955);
            EXPECT_EQ(pc::clock_elapsed_ms(), before);
        }
        pc::test::serial_set_host_room(0, -1);
        pc::test::serial_set_cts(0, true);
        close_port();
    }
}

TEST_P(SerialDriverTest, RingPositionsWrapAt3000) {
    open(Path::driver);
    std::string sent;
    for (int i = 0; i < 12; ++i) {
        send_text(letters(250));
        sent += letters(250);
    }
    EXPECT_EQ(caller_got(), sent);
    EXPECT_EQ(transmit_ring.head, 1);
    EXPECT_EQ(transmit_ring.tail, 1);

    // 3001 bytes at once: the ring keeps 3000, in order, and drops the last.
    std::string burst = letters(2999) + "#!";
    pc::test::serial_caller_send(0, burst);
    EXPECT_EQ(receive_ring.count, 3000);
    EXPECT_EQ(receive_ring.head, 1);
    EXPECT_EQ(read_all(), burst.substr(0, 3000));
    EXPECT_EQ(receive_ring.tail, 1);
}

// The machine time at which signal_hook raises the hang-up flag (0: never).
uint64_t signal_at_ms = 0;
void signal_hook() {
    if (signal_at_ms != 0 && pc::clock_elapsed_ms() >= signal_at_ms) {
        signal_at_ms = 0;
        pc::test::set_hangup_signalled(true);
    }
}

TEST_P(SerialDriverTest, HangUpWaitsFiveSecondsOnlyWhenSpeedsDiffer) {
    static bool hook_added = false;
    if (!hook_added) pc::add_before_wait_hook(signal_hook);
    hook_added = true;
    struct Case {
        const char* name;
        const char* connect;
        const char* dte;
        uint64_t min_ms, max_ms;
        bool signalled;  // the host hung the node up: there is no modem to wait for
        bool closed = false;         // the caller closed the line for good: nothing to drain
        uint64_t signal_after_ms = 0;  // the host's hang-up comes during the wait: it ends then
    } cases[] = {{"speeds differ", "2400 ", "19200", 5000, 5200, false},
                 {"same speed", "19200", "19200", 0, 0, false},
                 {"SIGHUP", "2400 ", "19200", 0, 0, true},
                 {"closed by a network caller", "2400 ", "19200", 0, 0, false, true},
                 {"SIGHUP during the wait", "2400 ", "19200", 1000, 1200, false, false, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loopback();
        set_connect_speed(c.connect);
        set_dte_speed(c.dte);
        for (Path path : {Path::bios, Path::driver}) {
            SCOPED_TRACE(path_name(path));
            pc::test::set_hangup_signalled(c.signalled);
            open(path);
            ASSERT_TRUE(pc::test::serial_dtr(0));
            if (c.closed) pc::test::serial_close_for_good(0);
            uint64_t start = pc::clock_elapsed_ms();
            if (c.signal_after_ms != 0) signal_at_ms = start + c.signal_after_ms;
            hang_up();
            EXPECT_FALSE(pc::test::serial_dtr(0));
            uint64_t waited = pc::test::serial_dtr_changed_at_ms(0) - start;
            EXPECT_GE(waited, c.min_ms);
            EXPECT_LE(waited, c.max_ms);
            close_port();
            pc::test::set_hangup_signalled(false);
        }
    }
}

TEST_P(SerialDriverTest, OffHookSendsCommandAndDoesNothingInALocalLogin) {
    savestr(pcboard_setup.offhook_command, "ATH1");
    for (bool local : {true, false}) {
        SCOPED_TRACE(local ? "local login" : "remote");
        loopback();
        local_login = false;
        open(Path::driver);
        caller_got();
        local_login = local;
        pcboard_setup.ignore_cts = false;
        pc::test::screen_reset();
        local_screen_text.clear();
        go_off_hook();
        EXPECT_EQ(pcboard_setup.ignore_cts, !local);
        EXPECT_EQ(pc::test::serial_dtr_drops(0), local ? 0 : 2);
        EXPECT_EQ(caller_got(), local ? "" : "\r\n\r\n\rATH1\r");
        // The notice is for the sysop alone: DOS standard output, never the modem.
        EXPECT_EQ(pc::test::screen_row_text(0), local ? "" : "Going Off-Hook ...");
        if (local) {
            EXPECT_EQ(local_screen_text, "") << "nothing at all, on either local channel";
        }
        local_login = false;
        close_port();
    }
}

// CTS comes back high at this machine time (0: it stays as it is). A before-wait hook looks, so
// a sender that waits with CTS low sees it come back as a caller who reads again.
uint64_t cts_back_at_ms = 0;
void cts_back_hook() {
    if (cts_back_at_ms != 0 && pc::clock_elapsed_ms() >= cts_back_at_ms) {
        cts_back_at_ms = 0;
        pc::test::serial_set_cts(0, true);
    }
}

TEST_P(SerialDriverTest, SlowCallerLosesNothingAndStalledCallerIsCarrierLoss) {
    static bool hook_added = false;
    if (!hook_added) pc::add_before_wait_hook(cts_back_hook);
    hook_added = true;
    constexpr uint32_t limit_ms = 10000;
    struct Case {
        uint64_t cts_low_ms;  // 0: for good
        bool stalls;
    } cases[] = {{3000, false}, {9000, false}, {0, true}};
    const std::string text = letters(255);
    for (Path path : {Path::bios, Path::driver}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path_name(path)) + ", CTS low for " + std::to_string(c.cts_low_ms));
            loopback();
            pc::test::serial_set_stall_limit_ms(limit_ms);
            open(path);
            std::string got;
            uint64_t start = pc::clock_elapsed_ms();
            pc::test::serial_set_cts(0, false);
            cts_back_at_ms = c.cts_low_ms == 0 ? 0 : start + c.cts_low_ms;
            // Twelve texts: more than the driver's ring holds, so both paths wait on the line.
            for (int i = 0; i < 12; ++i) {
                send_text(text);
                got += caller_got();
            }
            flush_output();
            got += caller_got();
            uint64_t waited = pc::clock_elapsed_ms() - start;
            cts_back_at_ms = 0;
            if (c.stalls) {
                EXPECT_TRUE(line_stalled);
                EXPECT_FALSE(carrier_present()) << "a stalled line reads as carrier loss";
                EXPECT_EQ(transmit_ring.count, 0) << "what was queued is dropped";
                EXPECT_GE(waited, limit_ms);
                // At the limit on both paths: the BIOS's own wait on the first offer counts.
                EXPECT_LE(waited, limit_ms + 100) << "the rest is dropped at once, not paced out";
                EXPECT_EQ(read_caller_byte(), 0xE3);
            } else {
                EXPECT_FALSE(line_stalled);
                EXPECT_TRUE(carrier_present());
                std::string all;
                for (int i = 0; i < 12; ++i) all += text;
                EXPECT_EQ(got, all) << "no byte lost to a pause shorter than the stall limit";
            }
            pc::test::serial_set_stall_limit_ms(60000);
            close_port();
        }
    }
}

// The caller keeps taking bytes the host had queued, each second, while the line has no room for
// more: no stall on either path, however long that lasts. Once the caller stops, the stall comes at
// the limit after the last byte taken.
uint64_t takes_until_ms = 0, next_take_ms = 0, last_take_ms = 0;
void caller_takes_hook() {
    uint64_t now = pc::clock_elapsed_ms();
    if (next_take_ms != 0 && now >= next_take_ms && now <= takes_until_ms) {
        pc::test::serial_caller_takes_queued(0, 300);
        last_take_ms = now;
        next_take_ms += 1000;
    }
}

TEST_P(SerialDriverTest, ACallerTakingFromAFullLineIsNoStall) {
    static bool hook_added = false;
    if (!hook_added) pc::add_before_wait_hook(caller_takes_hook);
    hook_added = true;
    constexpr uint32_t limit_ms = 3000;
    for (Path path : {Path::bios, Path::driver}) {
        SCOPED_TRACE(path_name(path));
        loopback();
        pc::test::serial_set_stall_limit_ms(limit_ms);
        open(path);
        pc::test::serial_set_host_room(0, 0);  // the host's queue is full
        uint64_t start = pc::clock_elapsed_ms();
        next_take_ms = start + 1000;
        takes_until_ms = start + 3 * limit_ms;  // three times the limit, one take a second
        for (int i = 0; i < 12 && !line_stalled; ++i) send_text(letters(255));
        flush_output();
        uint64_t now = pc::clock_elapsed_ms();
        next_take_ms = 0;
        EXPECT_TRUE(line_stalled);
        EXPECT_GE(last_take_ms, start + 3 * limit_ms - 1000) << "the caller took bytes all along";
        EXPECT_GE(now - last_take_ms, limit_ms);
        EXPECT_LE(now - last_take_ms, limit_ms + 100) << "the stall comes at the limit after the last";
        pc::test::serial_set_stall_limit_ms(60000);
        close_port();
    }
}

// The caller's XOFF that no byte follows holds the driver's ring as CTS low does: after the stall
// limit the line counts as lost.
TEST_P(SerialDriverTest, AnXoffNeverResumedIsAStall) {
    pc::test::serial_set_stall_limit_ms(5000);
    open(Path::driver);
    pc::test::serial_caller_send(0, "\x13");
    ASSERT_TRUE(xoff_received);
    uint64_t start = pc::clock_elapsed_ms();
    for (int i = 0; i < 12 && !line_stalled; ++i) send_text(letters(255));
    flush_output();
    EXPECT_TRUE(line_stalled);
    EXPECT_FALSE(carrier_present());
    EXPECT_GE(pc::clock_elapsed_ms() - start, 5000u);
    EXPECT_LE(pc::clock_elapsed_ms() - start, 5500u);
    pc::test::serial_set_stall_limit_ms(60000);
}

TEST_P(SerialDriverTest, OutputNobodyCanTakeIsDroppedAtOnce) {
    struct Case {
        const char* name;
        bool signalled, carrier, ended, dropped;
    } cases[] = {
        {"hang-up signal", true, true, false, true},
        {"call ended, carrier gone", false, false, true, true},
        {"carrier gone, call not ended yet", false, false, false, false},
        {"call ended by the time limit, carrier there", false, true, true, false},
    };
    for (Path path : {Path::bios, Path::driver}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path_name(path)) + ", " + c.name);
            loopback();
            open(path);
            // Where output is dropped the caller does not read either, so any wait would show.
            pc::test::serial_set_cts(0, !c.dropped);
            pc::test::set_hangup_signalled(c.signalled);
            pc::test::serial_set_carrier(0, c.carrier);
            call_ended_abnormally = c.ended;
            uint64_t start = pc::clock_elapsed_ms();
            send_text(letters(200));
            flush_output();
            uint64_t waited = pc::clock_elapsed_ms() - start;
            EXPECT_EQ(output_unwanted(), c.dropped);
            EXPECT_EQ(transmit_ring.count, 0);
            if (c.dropped) {
                EXPECT_EQ(waited, 0u) << "not paced out";
                EXPECT_EQ(caller_got(), "");
            } else {
                EXPECT_EQ(caller_got(), letters(200));
            }
            call_ended_abnormally = false;
            pc::test::set_hangup_signalled(false);
            pc::test::serial_set_carrier(0, true);
            pc::test::serial_set_cts(0, true);
            empty_ring(transmit_ring);
            close_port();
        }
    }
}

// After a carrier loss has ended the call, output for the caller is dropped, but the off-hook
// command is for the modem and still goes out, on both paths.
TEST_P(SerialDriverTest, OffHookAfterACarrierLossStillCommandsTheModem) {
    savestr(pcboard_setup.offhook_command, "ATH1");
    for (Path path : {Path::bios, Path::driver}) {
        SCOPED_TRACE(path_name(path));
        loopback();
        open(path);
        pc::test::serial_set_carrier(0, false);
        call_ended_abnormally = true;
        send_text("Thanks for calling");
        EXPECT_TRUE(output_unwanted());
        go_off_hook();
        EXPECT_EQ(caller_got(), "\rATH1\r") << "the farewell dropped, the modem's command sent";
        call_ended_abnormally = false;
        pcboard_setup.ignore_cts = false;
        close_port();
    }
}

TEST_P(SerialDriverTest, CarrierLossAndHangUpSignalReadAsMarker) {
    for (bool by_signal : {false, true}) {
        for (Path path : {Path::bios, Path::driver}) {
            SCOPED_TRACE(std::string(path_name(path)) + (by_signal ? " SIGHUP" : " DCD low"));
            loopback();
            open(path);
            EXPECT_TRUE(carrier_present());
            if (by_signal)
                pc::test::set_hangup_signalled(true);
            else
                pc::test::serial_set_carrier(0, false);
            EXPECT_FALSE(carrier_present());
            EXPECT_EQ(read_caller_byte(), 0xE3);
            pc::test::set_hangup_signalled(false);
            close_port();
        }
    }
}

TEST_P(SerialDriverTest, BiosPathWipesEscapeSequencesLocallyWithoutLocalEcho) {
    struct Case {
        bool echo;
        std::string text;
        int wipes;  // backspace, space, backspace written this many times
    } cases[] = {
        {false, "\x1b[0;1;33mHi", 9},
        {false, "\x1b[2", 0},  // unfinished: wiped when its letter comes
        {true, "\x1b[0m", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(1));
        loopback();
        open(Path::bios);
        local_echo = c.echo;
        local_screen_text.clear();
        send_text(c.text);
        EXPECT_EQ(caller_got(), c.text);
        std::string expected;
        for (int i = 0; i < c.wipes; ++i) expected += "\b \b";
        EXPECT_EQ(local_screen_text, expected);
        send_text("J");  // ends a sequence left open; nothing pending otherwise
        close_port();
    }
}

TEST_P(SerialDriverTest, PortsWithoutTableEntryNeverReachTheRegisters) {
    pc::port_out(0x3FC, 0x00);
    pcboard_setup.comm_port = 2;  // COM3
    for (Path path : {Path::bios, Path::driver}) {
        SCOPED_TRACE(path_name(path));
        local_screen_text.clear();
        open(path);
        EXPECT_TRUE(use_bios_serial) << "the driver path falls back to the BIOS services";
        EXPECT_EQ(path == Path::driver, local_screen_text.find("COM3") != std::string::npos);
        send_text("x");
        drop_dtr();
        raise_dtr();
        EXPECT_EQ(pc::port_in(0x3FC), 0x00);
        EXPECT_EQ(pc::get_vector(12), nullptr);
        EXPECT_FALSE(carrier_present());
        EXPECT_EQ(read_caller_byte(), 0xE3);
        EXPECT_EQ(caller_got(), "");
        close_port();
    }
}

// Before open_port the kit touches no UART register of its own. In a local login nothing goes
// anywhere; a remote caller (a fatal exit at start-up) is reached through the BIOS services on
// the line PCBOARD.DAT names, so he reads the message and the carrier check finds him there. No
// byte of his is taken, and neither the interrupt driver nor the transmit ring comes into play.
TEST_P(SerialDriverTest, OutputBeforeOpenPortGoesOnlyThroughTheBios) {
    // Nobody is listening on a line without carrier: nothing is sent there, so the BIOS never
    // waits out its time-out per character.
    struct Case {
        bool local;
        int16_t comm_port;
        bool com1_carrier;
        const char* reaches_com1;
        bool carrier;
    } cases[] = {
        {true, 0, true, "", false},
        {false, 0, true, "earlyearly", true},
        {false, 0, false, "", false},
        {false, 1, true, "", false},  // COM2 has nothing wired in this test
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.local) + " COM" + std::to_string(c.comm_port + 1) +
                     (c.com1_carrier ? "" : " no carrier"));
        pc::port_out(0x3F9, 0x00);  // interrupt enable
        pc::test::serial_set_carrier(0, c.com1_carrier);
        uint64_t before_ms = pc::clock_elapsed_ms();
        local_login = c.local;
        pcboard_setup.comm_port = c.comm_port;
        pc::test::serial_caller_send(0, "k");
        for (Path path : {Path::bios, Path::driver}) {
            use_bios_serial = path == Path::bios;
            send_text("early");
            flush_output();
            throttle_output();
            EXPECT_FALSE(caller_byte_waiting());
            EXPECT_EQ(carrier_present(), c.carrier);
        }
        EXPECT_EQ(caller_got(), c.reaches_com1);
        EXPECT_LT(pc::clock_elapsed_ms() - before_ms, 1000u) << "no BIOS time-out waited out";
        pc::test::serial_set_carrier(0, true);
        EXPECT_EQ(pc::port_in(0x3F9), 0x00) << "no interrupt driver";
        EXPECT_EQ(transmit_ring.count, 0);
        EXPECT_EQ(receive_ring.count, 0);
        local_login = false;
        pcboard_setup.comm_port = 0;
        open(Path::bios);
        EXPECT_EQ(read_all(), "k") << "the caller's byte waits for the open port";
        close_port();
    }
}

// What the chip asks of its line while the driver sends a listing and then waits for a key: the
// host-like line is handed its output in blocks (its word of room ends both with the chip's block
// and within one) and is asked for input only once some has come; the plain line is handed every
// byte alone and asked for input at every look.
TEST_P(SerialDriverTest, WhatTheChipAsksOfItsLine) {
    bool like_host = GetParam() == Line::like_host;
    open(Path::driver);
    caller_got();
    pc::test::SerialLineCalls before = pc::test::serial_line_calls(0);
    std::string sent;
    for (int i = 0; i < 12; ++i) {
        send_text(letters(250));
        sent += letters(250);
    }
    EXPECT_EQ(caller_got(), sent);
    pc::test::SerialLineCalls after = pc::test::serial_line_calls(0);
    long writes = after.writes - before.writes, reads = after.reads - before.reads;
    EXPECT_EQ(after.bytes_written - before.bytes_written, long(sent.size()));
    if (like_host) {
        EXPECT_LE(writes, long(sent.size() / 200)) << "blocks, not bytes";
        EXPECT_GE(after.write_room - before.write_room, long(sent.size() / 1000));
        EXPECT_EQ(reads, 0) << "nothing came: the line is not asked";
        EXPECT_LE(after.carrier - before.carrier, 0) << "nor its carrier";
    } else {
        EXPECT_EQ(writes, long(sent.size()));
        EXPECT_GE(reads, long(sent.size()));
    }

    // Twenty time slices without a key: each lets the chip look at its line.
    before = after;
    for (int i = 0; i < 20; ++i) pc::time_slice();
    after = pc::test::serial_line_calls(0);
    if (like_host) {
        EXPECT_EQ(after.reads - before.reads, 0);
        EXPECT_EQ(after.carrier - before.carrier, 0);
    } else {
        EXPECT_GE(after.reads - before.reads, 20);
        EXPECT_GE(after.carrier - before.carrier, 20);
    }
    before = after;
    pc::test::serial_caller_send(0, "k");
    EXPECT_EQ(read_all(), "k");
    after = pc::test::serial_line_calls(0);
    if (like_host) {
        EXPECT_EQ(after.reads - before.reads, 2) << "the byte, then the line found dry";
    }
    pc::test::serial_set_carrier(0, false);
    EXPECT_FALSE(carrier_present());
}

INSTANTIATE_TEST_SUITE_P(Lines, SerialDriverTest, ::testing::Values(Line::plain, Line::like_host),
                         [](const ::testing::TestParamInfo<Line>& info) {
                             return std::string(info.param == Line::plain ? "plain" : "like_host");
                         });

}  // namespace
