// The caller's clock: minutes used and left, the cut for the board's scheduled event, the charging
// of elapsed time by mode and the time credits, the end of the call when the time is gone or the
// keyboard has been left alone, and the warnings of the last minutes. Works on the PCBOARD.SYS and
// PCBOARD.DAT images only; nothing here reads or writes a file.
//
// Sections: state / minutes / scheduled event / charging / the end of the time.
#pragma once
#include <cstdint>

// --- State --------------------------------------------------------------------------------------

constexpr int charge_rate_count = 44;  // modes '0' (48) to '[' (91)
extern char charge_mode;               // '0' idle at a prompt, '7' during chat; '0' at start
extern double charge_rate[charge_rate_count];  // share of elapsed time charged per mode; all 1.0
extern int32_t last_charge_time;     // seconds after midnight charged up to (init_time_charging)
extern bool event_notice_pending;    // the event message has not been shown yet; true at start
extern int16_t warned_minutes_left;  // minutes left at the last auto-disconnect check; 99 at start

// Every rate 1.0, mode '0', and now as the instant charged up to: the kit's data initialisation.
void init_time_charging();

// --- Minutes ------------------------------------------------------------------------------------

int16_t minutes_used();  // minutes since log-on, one midnight wrap
// Charges when more than 60 seconds have passed since the last charge, then time_allowed -
// minutes_used + conference_add_time + credit_minutes + time_used_adjust (16-bit), stored in
// PCBOARD.SYS's minutes-left field. May be 0 or negative.
int16_t minutes_left();
// "(" [used " used, "] left " left" ") " in yellow, green and red; no line end.
void show_time_left(bool show_used);

// --- Scheduled event ----------------------------------------------------------------------------

// Minutes until the caller must be off for the event (event time less event_margin, counted from
// the log-on with one midnight wrap); 9999 when no event is set up.
int16_t minutes_until_event();
// Lowers time_allowed so that the minutes left end at the event margin (unless event_no_cut), and
// tells the caller so the first time.
void check_event_limit();
// check_event_limit, then whether the event's clock time has been reached.
bool event_due();

// --- Charging -----------------------------------------------------------------------------------

// Charges the seconds since last_charge_time at the current mode's rate: the part not charged goes
// to add_time_credit. With every rate at 1.0 the credit is 0.
void charge_time();
// Adds the whole minutes of `seconds` (truncated toward zero) to credit_minutes and re-checks the
// event limit. Nested calls add nothing.
void add_time_credit(int32_t seconds);
// Charges the time so far, switches the mode and redraws the status line; nothing when unchanged
// or when the mode is not one of '0' to '['.
void set_charge_mode(char mode);

// --- The end of the time ------------------------------------------------------------------------

// Ends the call with "Time Limit Exceeded!" when no minutes are left (mode letters '-' and 'N',
// not during chat). Nested calls return at once.
void check_time_left();
// "Warning: Automatic disconnect in (" n ") minute" and "!" or "s!".
void auto_disconnect_warning(int16_t minutes);
// Ends the call with "Keyboard Time Expired!".
void keyboard_time_expired();
