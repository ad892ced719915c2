// Time charging. Every charge mode charges at the full rate, so a charge credits no minutes:
// charge_time leaves PCBOARD.SYS as it is.
#include "kit/core/time_limits.h"

#include "kit/console/status_line.h"
#include "kit/console/sysop_keys.h"
#include "kit/core/kit_state.h"
#include "kit/core/logs.h"
#include "kit/core/pcboard_sys.h"
#include "kit/io/caller_output.h"
#include "kit/services/text_tools.h"
#include "kit/services/time_tools.h"

void charge_time() {}

// --- The caller's minutes ------------------------------------------------------------------------

char charge_mode = '0';
int16_t warned_minutes_left = 99;

namespace {
bool checking_time_left = false;  // check_time_left's re-entry guard: its message runs the output path
}

int16_t minutes_used() {
    int now = minute_of_day();
    if (now < login_minute()) now += 1440;
    return int16_t(now - login_minute());
}

int16_t minutes_left() {
    int16_t left = int16_t(time_allowed() - minutes_used() + conference_add_time() + credit_minutes() +
                           time_used_adjust());
    set_minutes_left_field(left);
    return left;
}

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

void set_charge_mode(char mode) {
    if (mode == charge_mode) return;
    charge_time();
    charge_mode = mode;
    status_line(normal_page);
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
