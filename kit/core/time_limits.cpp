// The caller's clock and the scheduled event.
//
// Sections: state / minutes / scheduled event / charging / the end of the time.
#include "kit/core/time_limits.h"

#include <string_view>

#include "kit/console/status_line.h"
#include "kit/console/sysop_keys.h"
#include "kit/core/kit_state.h"
#include "kit/core/logs.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/io/caller_output.h"
#include "kit/services/text_tools.h"
#include "kit/services/time_tools.h"
#include "pc/node_console.h"

// --- State --------------------------------------------------------------------------------------

constexpr int32_t seconds_per_day = 86400;
constexpr int minutes_per_day = 1440;

char charge_mode = '0';
double charge_rate[charge_rate_count] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};
int32_t last_charge_time = 0;
bool event_notice_pending = true;
int16_t warned_minutes_left = 99;

namespace {
bool crediting = false;           // add_time_credit's guard: its event re-check charges again
bool checking_time_left = false;  // check_time_left's guard: its message runs the output path
}  // namespace

void init_time_charging() {
    for (double& rate : charge_rate) rate = 1.0;
    charge_mode = '0';
    last_charge_time = seconds_of_day();
}

// --- Minutes ------------------------------------------------------------------------------------

int16_t minutes_used() {
    int now = minute_of_day();
    if (now < login_minute()) now += minutes_per_day;
    return int16_t(now - login_minute());
}

int16_t minutes_left() {
    int32_t since = seconds_of_day() - last_charge_time;
    if (since < 0) since += seconds_per_day;
    if (since > 60) charge_time();
    int16_t left = int16_t(time_allowed() - minutes_used() + conference_add_time() +
                           credit_minutes() + time_used_adjust());
    set_minutes_left_field(left);
    pc::node_status_minutes_left(left);
    return left;
}

void show_time_left(bool show_used) {
    display_yellow("(");
    if (show_used) {
        counted_string<255> used(int_text(minutes_used()));
        used.append(" used, ");
        display_green(used);
    }
    counted_string<255> left(int_text(minutes_left()));
    left.append(" left");
    display_red(left);
    display_yellow(") ");
}

// --- Scheduled event ----------------------------------------------------------------------------

namespace {

// "HH:MM": hours in characters 1-2, minutes in 4-5.
int event_minute() {
    std::string_view time = pcboard_setup.event_time.view();
    std::string_view hours = time.substr(0, 2);
    std::string_view minutes = time.size() > 3 ? time.substr(3, 2) : std::string_view();
    return digits_int(hours) * 60 + digits_int(minutes);
}

}  // namespace

int16_t minutes_until_event() {
    if (!pcboard_setup.event_active) return 9999;
    int event = event_minute();
    int now = minute_of_day();
    // An event earlier in the day than the log-on is tomorrow's; so is "now" once past midnight.
    if (event < login_minute()) event += minutes_per_day;
    if (now < login_minute()) now += minutes_per_day;
    return int16_t(event - (now + pcboard_setup.event_margin));
}

void check_event_limit() {
    if (!pcboard_setup.event_active) return;
    if (pcboard_setup.event_no_cut || minutes_until_event() >= minutes_left()) return;
    if (event_notice_pending) {
        // Marked as told before it is told: a sysop's arrow key taken while the notice goes out
        // credits time and checks the limit again, and must not tell it a second time.
        event_notice_pending = false;
        display_newline();
        counted_string<255> notice("Time limit reduced because an event is scheduled in ");
        notice.append(int_text(minutes_until_event()));
        notice.append(" minutes.");
        display_line(notice);
    }
    // The message shows once per run; the cut is made whenever the event comes first.
    set_time_allowed(int16_t(time_allowed() + (minutes_until_event() - minutes_left())));
}

bool event_due() {
    check_event_limit();
    return pcboard_setup.event_active && minutes_until_event() + pcboard_setup.event_margin < 1;
}

// --- Charging -----------------------------------------------------------------------------------

void charge_time() {
    int32_t elapsed = seconds_of_day() - last_charge_time;
    if (elapsed < 0) elapsed += seconds_per_day;
    int index = charge_mode - '0';
    double rate = index >= 0 && index < charge_rate_count ? charge_rate[index] : 1.0;
    add_time_credit(int32_t(double(elapsed) * (1.0 - rate)));
    last_charge_time = seconds_of_day();
}

void add_time_credit(int32_t seconds) {
    if (crediting) return;
    crediting = true;
    set_credit_minutes(int16_t(credit_minutes() + seconds / 60));
    check_event_limit();
    crediting = false;
}

void set_charge_mode(char mode) {
    if (mode < '0' || mode > '[' || mode == charge_mode) return;
    charge_time();
    charge_mode = mode;
    status_line(normal_page);
}

// --- The end of the time ------------------------------------------------------------------------

void check_time_left() {
    if (checking_time_left) return;
    checking_time_left = true;
    if ((mode_letter == '-' || mode_letter == 'N') && !chat_active && minutes_left() <= 0 &&
        !call_ended_abnormally) {
        call_ended_abnormally = true;
        display_newline();
        log_line("Time Limit Exceeded!", true);
    }
    checking_time_left = false;
}

void auto_disconnect_warning(int16_t minutes) {
    display_red("Warning: Automatic disconnect in (");
    display_green(int_text(minutes));
    display_red(") minute");
    display_line(minutes == 1 ? "!" : "s!");
}

void keyboard_time_expired() {
    display_newline();
    log_line("Keyboard Time Expired!", true);
    call_ended_abnormally = true;
}
