// Caller input on the test face: get_key's sources in their order, its once-a-second work (idle
// bells, keyboard time-out, chat), the carrier check and its grace, key_available, the filter.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "caller_fixture.h"
#include "kit/io/line_editor.h"
#include "kit/services/text_streams.h"

namespace {

using caller_test::CallerTest;
using caller_test::count_of;

TEST_F(CallerTest, GetKeyTakesItsSourcesInOrder) {
    std::ofstream(dir / "KEYS.TXT", std::ios::binary) << "f\r";
    assign_dos_text(input_file, "C:\\KEYS.TXT");
    ASSERT_TRUE(reset_dos_text(input_file));
    input_file_active = true;
    typeahead = "t";
    sysop_types("l");
    caller_types("c");
    std::string got;
    std::vector<bool> from_caller;
    for (int i = 0; i < 5; ++i) {
        got.push_back(char(get_key()));
        from_caller.push_back(key_from_caller);
    }
    EXPECT_EQ(got, "tf\rlc");
    EXPECT_FALSE(input_file_active) << "closed at its end";
    EXPECT_EQ(from_caller, (std::vector<bool>{false, false, false, false, true}));
}

TEST_F(CallerTest, GetKeyTurnsFunctionKeysAndTheMarkerIntoNoKey) {
    pc::keyboard_push({0, 0x40});  // F6: both halves go to the sysop's handler
    EXPECT_EQ(get_key(), no_key_marker);
    EXPECT_FALSE(local_key_pressed());
    pc::keyboard_push({0xE3, 0});
    EXPECT_EQ(get_key(), no_key_marker);
    EXPECT_EQ(xoff_char, 0xFF) << "Ctrl-S is a key while get_key waits";
}

// Seconds after the start of the wait at which a bell reached the caller.
std::vector<int> bell_seconds(const std::vector<caller_test::Arrival>& arrivals) {
    std::vector<int> at;
    for (const auto& a : arrivals)
        for (char c : a.bytes)
            if (c == '\a') at.push_back(int(a.at_ms / 1000));
    return at;
}

TEST_F(CallerTest, IdleBellsAndTheKeyboardTimeOut) {
    pcboard_setup.keyboard_timeout = 3;
    charge_mode = '5';
    EXPECT_EQ(get_key(), carrier_lost_marker);
    EXPECT_EQ(now_ms() / 1000, 180u);
    caller_got();
    EXPECT_EQ(bell_seconds(arrivals), (std::vector<int>{55, 58, 62, 90, 115, 118, 122, 150, 175, 178}));
    EXPECT_TRUE(call_ended_abnormally);
    EXPECT_NE(received.find("\x1b[1;37mKeyboard Time Expired!\r\n"), std::string::npos);
    EXPECT_EQ(charge_mode, '5') << "the mode of the start is back";
    EXPECT_EQ(get_key(), carrier_lost_marker) << "and at once from now on";
}

TEST_F(CallerTest, DuringChatNoBellAndNoTimeOut) {
    pcboard_setup.keyboard_timeout = 3;
    chat_active = true;
    at_ms(200000, [] { caller_types("k"); });
    EXPECT_EQ(get_key(), 'k');
    caller_got();
    EXPECT_TRUE(bell_seconds(arrivals).empty());
    EXPECT_FALSE(call_ended_abnormally);
}

TEST_F(CallerTest, CarrierLossEndsTheCallAfterItsGrace) {
    struct Case {
        const char* name;
        int back_after_ms;  // -1: never
        int16_t exit_phase;
        bool ended;
        bool signalled = false;  // the host hung up: known gone, no second look after 2 s
        bool closed = false;     // the caller closed the line as a network caller does
        int signal_after_ms = -1;  // the host's hang-up comes during the 2 s wait
    } cases[] = {
        {"gone for good", -1, -99, true},
        {"back within two seconds", 1000, -99, false},
        {"after the exit summary", -1, -77, false},
        {"SIGHUP", -1, -99, true, true},
        {"closed by a network caller", -1, -99, true, false, true},
        {"SIGHUP during the wait", -1, -99, true, false, false, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::test::serial_loopback(0);  // a fresh caller, carrier present
        call_ended_abnormally = false;
        exit_phase = c.exit_phase;
        forget_received();
        script.clear();
        uint64_t t0 = now_ms();
        if (c.signalled)
            pc::test::set_hangup_signalled(true);
        else if (c.closed)
            pc::test::serial_close_for_good(0);
        else
            pc::test::serial_set_carrier(0, false);
        if (c.back_after_ms >= 0) {
            at_ms(t0 + uint64_t(c.back_after_ms), [] { pc::test::serial_set_carrier(0, true); });
            at_ms(t0 + 3000, [] { caller_types("k"); });
        }
        if (c.signal_after_ms >= 0)
            at_ms(t0 + uint64_t(c.signal_after_ms), [] { pc::test::set_hangup_signalled(true); });
        uint8_t key = get_key();
        EXPECT_EQ(call_ended_abnormally, c.ended);
        EXPECT_EQ(key, c.back_after_ms >= 0 ? 'k' : carrier_lost_marker);
        if (c.ended && (c.signalled || c.closed)) {
            EXPECT_LT(now_ms() - t0, 200u) << "no 2-second wait for a line that will not come back";
            pc::test::set_hangup_signalled(false);
        } else if (c.signal_after_ms >= 0) {
            EXPECT_GE(now_ms() - t0, uint64_t(c.signal_after_ms));
            EXPECT_LT(now_ms() - t0, uint64_t(c.signal_after_ms) + 200) << "the wait ends with the signal";
            pc::test::set_hangup_signalled(false);
        } else if (c.ended) {
            EXPECT_GE(now_ms() - t0, 2000u);
            EXPECT_EQ(get_key(), carrier_lost_marker);
        }
    }
    exit_phase = -99;
}

TEST_F(CallerTest, AHangUpEndsALocalRunToo) {
    local_login = true;  // no carrier to lose: the host's hang-up ends the wait and the call
    mode_letter = 'K';   // and no time limit either
    uint64_t t0 = now_ms();
    at_ms(t0 + 5000, [] { pc::test::set_hangup_signalled(true); });
    EXPECT_EQ(get_key(), carrier_lost_marker);
    EXPECT_TRUE(call_ended_abnormally);
    EXPECT_GE(now_ms() - t0, 5000u);
    pc::test::set_hangup_signalled(false);
}

// On a running clock a wait sleeps until its next moment instead of waking every clock tick: a
// delay and a short wait until their end, get_key until its next second.
TEST_F(CallerTest, IdleWaitsSleepUntilTheirNextMoment) {
    pc::test::clock_set_virtual(pc::clock_now(), 40);  // a minute of the machine in 1.5 s
    pcboard_setup.keyboard_timeout = 1;
    struct Case {
        const char* name;
        void (*wait)();
        uint64_t at_least_ms;  // machine time the wait takes (get_key counts whole seconds)
        uint64_t most_slices;  // a slice per tick would be at_least_ms / 55
    } cases[] = {
        {"delay_ms of 5 s", [] { delay_ms(5000); }, 5000, 3},
        {"wait_key_ms of 2 s", [] { EXPECT_EQ(wait_key_ms(2000), no_key_marker); }, 2000, 3},
        {"get_key until the keyboard time-out",
         [] { EXPECT_EQ(get_key(), carrier_lost_marker); }, 59000, 2 * 61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t t0 = now_ms();
        uint64_t slices = pc::time_slices_taken();
        c.wait();
        EXPECT_GE(now_ms() - t0, c.at_least_ms);
        EXPECT_LE(pc::time_slices_taken() - slices, c.most_slices);
    }
    EXPECT_TRUE(call_ended_abnormally);
    EXPECT_NE(caller_got().find("Keyboard Time Expired!"), std::string::npos);
}

TEST_F(CallerTest, KeyAvailable) {
    EXPECT_FALSE(key_available());
    typeahead = "x";
    EXPECT_TRUE(key_available());
    typeahead.clear();
    caller_types("c");
    pc::machine_boundary();
    EXPECT_TRUE(key_available());
    get_key();
    pc::test::serial_set_carrier(0, false);
    EXPECT_TRUE(key_available()) << "so that the asker meets the loss in get_key";
    local_login = true;
    EXPECT_FALSE(key_available());
    sysop_types("s");
    EXPECT_TRUE(key_available());
}

TEST_F(CallerTest, WaitKeyMsGivesNoKeyAfterItsTime) {
    uint64_t t0 = now_ms();
    EXPECT_EQ(wait_key_ms(2000), no_key_marker);
    EXPECT_GE(now_ms() - t0, 2000u);
    EXPECT_LT(now_ms() - t0, 2200u);
    at_ms(now_ms() + 500, [] { caller_types("y"); });
    EXPECT_EQ(wait_key_ms(2000), 'y');
}

TEST_F(CallerTest, FilterKeyDropsWhatTypedInputMayNotHold) {
    struct Case {
        int code;
        bool passes;
    } cases[] = {{0, false}, {7, false}, {8, true}, {9, true}, {10, false}, {12, false}, {13, true},
                 {26, false}, {27, true}, {30, false}, {31, true}, {'a', true}, {127, true},
                 {128, false}, {168, false}, {169, true}, {223, true}, {224, false}, {246, false},
                 {247, true}, {250, true}, {251, false}, {254, false}, {255, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        for (bool all : {false, true}) {
            pcboard_setup.allow_all_chars = all;
            char key = char(c.code);
            filter_key(key);
            EXPECT_EQ(key, all || c.passes ? char(c.code) : '\0');
        }
    }
}

TEST_F(CallerTest, ForceEnterEndsTheLineAndTheListing) {
    typeahead = "abc";
    force_enter();
    EXPECT_EQ(typeahead.view(), "\r");
    EXPECT_EQ(line_count, 2000);
}

}  // namespace

// A burst of keys that show nothing (backspaces on an empty line, the data byte 0xFF) is taken as
// fast as it came, on both serial paths: the keys are waiting, so no key waits for a time slice.
TEST_F(CallerTest, KeysAlreadyWaitingAreTakenWithoutSleeping) {
    struct Case {
        bool bios;
        char key;
    } cases[] = {{true, '\b'}, {true, '\xFF'}, {false, '\b'}, {false, '\xFF'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bios ? "BIOS path, key " : "driver path, key ") +
                     std::to_string(uint8_t(c.key)));
        close_port();
        use_bios_serial = c.bios;
        open_port();
        caller_types(std::string(300, c.key) + "x\r");
        uint64_t before = now_ms();
        counted_string<255> line;
        input_line(line, 80);
        EXPECT_EQ(line.view(), "x");
        EXPECT_LT(now_ms() - before, 3 * pc::tick_ms) << "300 waiting keys slept";
    }
}
