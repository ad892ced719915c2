// The caller's clock on the stepped clock: minutes used and left across midnight, the event cut
// and its one notice, credits and charging, the end of the time by mode letter, the warnings of
// the last minutes and the keyboard time-out.
#include "kit/core/time_limits.h"

#include "endings_fixture.h"
#include "kit/core/logs.h"
#include "kit/io/local_console.h"
#include "pc/keyboard.h"

namespace {

using core_test::at;
using endings_test::entry;

class TimeLimitsTest : public endings_test::EndingsTest {
  protected:
    void SetUp() override {
        EndingsTest::SetUp();
        pcboard_setup.event_active = false;
        pcboard_setup.event_no_cut = false;
        pcboard_setup.event_margin = 0;
        event_notice_pending = true;
    }
    // Log-on at h:m, the clock at h2:m2; the charge starts now.
    void logged_on_then(uint8_t h, uint8_t m, uint8_t h2, uint8_t m2) {
        set_sys_word(login_minute_offset, int16_t(h * 60 + m));
        pc::test::clock_set_stepped(at(2026, 12, 23, h2, m2));
        init_time_charging();
    }
    void event(const char* time, int16_t margin, bool no_cut = false) {
        pcboard_setup.event_active = true;
        pcboard_setup.event_time = time;
        pcboard_setup.event_margin = margin;
        pcboard_setup.event_no_cut = no_cut;
    }
};

TEST_F(TimeLimitsTest, MinutesUsedAndUntilTheEventAcrossMidnight) {
    struct Case {
        uint8_t login_h, login_m, now_h, now_m;
        const char* event_time;  // null: no event
        int16_t margin;
        int16_t used, until;
    } cases[] = {
        {10, 0, 10, 12, nullptr, 0, 12, 9999}, {23, 50, 0, 10, nullptr, 0, 20, 9999},
        {23, 50, 23, 55, "00:30", 5, 5, 30},   // the event is tomorrow's; now is still today
        {23, 50, 0, 10, "00:30", 5, 20, 15},   // both past midnight
        {10, 0, 10, 20, "10:30", 15, 20, -5},  // the margin has passed already
        {10, 0, 10, 0, "09:00", 0, 0, 1380},   // earlier than the log-on: tomorrow
    };
    for (const Case& c : cases) {
        logged_on_then(c.login_h, c.login_m, c.now_h, c.now_m);
        pcboard_setup.event_active = false;
        if (c.event_time) event(c.event_time, c.margin);
        EXPECT_EQ(minutes_used(), c.used) << c.now_h << ":" << c.now_m;
        EXPECT_EQ(minutes_until_event(), c.until) << c.now_h << ":" << c.now_m;
    }
}

TEST_F(TimeLimitsTest, MinutesLeftAddsEverythingAndIsKeptInPcboardSys) {
    set_sys_word(time_used_adjust_offset, -3);
    set_sys_word(conference_add_time_offset, 10);
    set_credit_minutes(2);
    pc::test::clock_step_ms(7 * 60000);
    EXPECT_EQ(minutes_left(), 60 - 7 + 10 + 2 - 3);
    EXPECT_EQ(minutes_left_field(), 62);
}

TEST_F(TimeLimitsTest, TheEventCutsTheTimeAndSaysSoOnce) {
    event("10:30", 5);
    pc::test::clock_step_ms(5 * 60000);  // 10:05: 55 left, 20 until the event
    check_event_limit();
    EXPECT_EQ(minutes_left(), 20);
    EXPECT_EQ(time_allowed(), 25);
    EXPECT_EQ(caller_got(),
              "\r\nTime limit reduced because an event is scheduled in 20 minutes.\r\n");

    add_time_credit(300);  // the sysop's Up-arrow: cut again, not told again
    EXPECT_EQ(minutes_left(), 20);
    EXPECT_EQ(credit_minutes(), 5);
    check_event_limit();
    EXPECT_EQ(caller_got(),
              "\r\nTime limit reduced because an event is scheduled in 20 minutes.\r\n");
    EXPECT_FALSE(event_due());

    pc::test::clock_step_ms(25 * 60000);  // 10:30: the event's own time
    EXPECT_TRUE(event_due());
}

TEST_F(TimeLimitsTest, AnArrowKeyWhileTheNoticeGoesOutDoesNotRepeatIt) {
    event("10:30", 5);
    pc::test::clock_step_ms(5 * 60000);  // 10:05: 55 left, 20 until the event
    init_time_charging();                // charged up to now: no charge (and its re-check) runs below
    pc::test::keyboard_type_bytes("\x1b[A", 3);  // the sysop's Up-arrow, taken while the notice is sent
    check_event_limit();
    EXPECT_FALSE(local_key_pressed()) << "the key was taken";
    EXPECT_EQ(credit_minutes(), 5);
    EXPECT_EQ(minutes_left(), 20);
    EXPECT_EQ(caller_got(),
              "\r\nTime limit reduced because an event is scheduled in 20 minutes.\r\n");
}

TEST_F(TimeLimitsTest, NoCutLeavesTheTimeButTheEventIsStillDue) {
    event("10:30", 5, true);
    pc::test::clock_step_ms(29 * 60000);
    check_event_limit();
    EXPECT_EQ(time_allowed(), 60);
    EXPECT_FALSE(event_due());
    pc::test::clock_step_ms(60000);
    EXPECT_TRUE(event_due());
    EXPECT_EQ(time_allowed(), 60);
    EXPECT_EQ(caller_got(), "");
}

TEST_F(TimeLimitsTest, APassedMarginEndsTheCallAtTheNextCheck) {
    event("10:30", 15);
    pc::test::clock_step_ms(20 * 60000);
    check_event_limit();
    EXPECT_EQ(minutes_left(), -5);
    check_time_left();
    EXPECT_TRUE(call_ended_abnormally);
    EXPECT_EQ(caller_got(),
              "\r\nTime limit reduced because an event is scheduled in -5 minutes.\r\n\r\nTime "
              "Limit Exceeded!\r\n");
    EXPECT_EQ(caller_log(), entry("      Time Limit Exceeded!"));
}

TEST_F(TimeLimitsTest, CreditsCountWholeMinutesTowardZero) {
    struct Case {
        int32_t seconds;
        int16_t minutes;
    } cases[] = {{-59, 0}, {59, 0}, {119, 1}, {-119, -1}, {300, 5}, {-300, -5}, {0, 0}};
    for (const Case& c : cases) {
        set_credit_minutes(0);
        add_time_credit(c.seconds);
        EXPECT_EQ(credit_minutes(), c.minutes) << c.seconds;
    }

    set_credit_minutes(0);
    pc::test::clock_step_ms(57 * 60000);  // 3 minutes left; the sysop's Down-arrow
    EXPECT_EQ(minutes_left(), 3);
    add_time_credit(-300);
    EXPECT_EQ(minutes_left(), -2);
}

TEST_F(TimeLimitsTest, ChargingCreditsWhatTheModeDoesNotCharge) {
    // Every rate at 1.0: a charge credits nothing.
    pc::test::clock_step_ms(10 * 60000);
    charge_time();
    EXPECT_EQ(credit_minutes(), 0);
    EXPECT_EQ(last_charge_time, 10 * 3600 + 600);

    // Half rate in chat: 10 minutes there credit 5 when the mode changes back.
    charge_rate['7' - '0'] = 0.5;
    set_charge_mode('7');
    EXPECT_EQ(charge_mode, '7');
    pc::test::clock_step_ms(10 * 60000);
    set_charge_mode('7');  // unchanged: no charge
    EXPECT_EQ(credit_minutes(), 0);
    set_charge_mode('0');
    EXPECT_EQ(credit_minutes(), 5);
    set_charge_mode('\\');  // past the table: refused
    EXPECT_EQ(charge_mode, '0');

    // A free mode is charged by minutes_left itself once more than 60 seconds have passed.
    charge_rate[0] = 0.0;
    pc::test::clock_step_ms(60000);
    minutes_left();
    EXPECT_EQ(credit_minutes(), 5);
    pc::test::clock_step_ms(1000);
    minutes_left();
    EXPECT_EQ(credit_minutes(), 6);
}

TEST_F(TimeLimitsTest, ChargingAcrossMidnight) {
    logged_on_then(23, 50, 23, 59);
    charge_rate[0] = 0.0;
    pc::test::clock_step_ms(3 * 60000);  // 00:02
    charge_time();
    EXPECT_EQ(credit_minutes(), 3);
    EXPECT_EQ(last_charge_time, 120);
}

TEST_F(TimeLimitsTest, TheTimeRunsOutOnlyForTheEnforcingLetters) {
    struct Case {
        char mode_letter;
        bool chat;
        bool ends;
    } cases[] = {{'-', false, true},  {'N', false, true},  {'K', false, false},
                 {'R', false, false}, {'G', false, false}, {'-', true, false}};
    for (const Case& c : cases) {
        logged_on_then(10, 0, 11, 0);  // 60 allowed, 60 used
        mode_letter = c.mode_letter;
        chat_active = c.chat;
        call_ended_abnormally = false;
        received.clear();
        check_time_left();
        EXPECT_EQ(call_ended_abnormally, c.ends) << c.mode_letter << c.chat;
        EXPECT_EQ(caller_got(), c.ends ? "\r\nTime Limit Exceeded!\r\n" : "")
            << c.mode_letter << c.chat;
        check_time_left();  // already ended: said once
        EXPECT_EQ(caller_got(), c.ends ? "\r\nTime Limit Exceeded!\r\n" : "")
            << c.mode_letter << c.chat;
    }
    EXPECT_EQ(caller_log(),
              entry("      Time Limit Exceeded!") + entry("      Time Limit Exceeded!"));
}

TEST_F(TimeLimitsTest, ALocalRunCountsDownButNeverRunsOut) {
    mode_letter = 'K';
    set_time_allowed(120);
    pc::test::clock_step_ms(130 * 60000);
    EXPECT_EQ(minutes_left(), -10);
    check_time_left();
    EXPECT_FALSE(call_ended_abnormally);
}

TEST_F(TimeLimitsTest, TheTimeShownAndTheWarnings) {
    pc::test::clock_step_ms(12 * 60000);
    show_time_left(true);
    show_time_left(false);
    EXPECT_EQ(caller_got(), "(12 used, 48 left) (48 left) ");

    received.clear();
    auto_disconnect_warning(1);
    auto_disconnect_warning(4);
    EXPECT_EQ(caller_got(),
              "Warning: Automatic disconnect in (1) minute!\r\nWarning: Automatic disconnect in "
              "(4) minutes!\r\n");

    // With graphics: red, the figure in green, red again; the line end in the red still in force.
    received.clear();
    graphics_mode = true;
    auto_disconnect_warning(4);
    const std::string red(colour_table[1].view()), green(colour_table[2].view());
    EXPECT_EQ(caller_got(), "\x1b[" + red + "mWarning: Automatic disconnect in (\x1b[" + green +
                                "m4\x1b[" + red + "m) minutes!\r\n");
}

TEST_F(TimeLimitsTest, TheKeyboardTimeOutEndsTheCall) {
    keyboard_time_expired();
    EXPECT_TRUE(call_ended_abnormally);
    EXPECT_EQ(caller_got(), "\r\nKeyboard Time Expired!\r\n");
    EXPECT_EQ(caller_log(), entry("      Keyboard Time Expired!"));
}

}  // namespace
