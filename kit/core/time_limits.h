// The caller's clock: the charging of elapsed time into credit minutes.
#pragma once
#include <cstdint>

// Charges the seconds since the last charge at the current mode's rate. With every rate at 1.0
// nothing is credited; the user-record save runs it once more before writing.
void charge_time();

// --- The caller's minutes, as the input loop, the prompts and the time display need them ---------
// Charging at other rates, time credits and the scheduled event are not kept here yet.

extern char charge_mode;             // '0' idle at a prompt, '7' during chat; '0' at start
extern int16_t warned_minutes_left;  // minutes left at the last auto-disconnect check; 99 at start

int16_t minutes_used();  // minutes since log-on, one midnight wrap
// time_allowed - minutes_used + conference_add_time + credit_minutes + time_used_adjust (16-bit),
// stored in PCBOARD.SYS's minutes-left field.
int16_t minutes_left();
// Ends the call with "Time Limit Exceeded!" when no minutes are left (mode letters '-' and 'N',
// not during chat). Nested calls return at once.
void check_time_left();
// "(" [used " used, "] left " left" ") " in yellow, green and red; no line end.
void show_time_left(bool show_used);
// Charges the time so far, switches the mode and redraws the status line; nothing when unchanged.
void set_charge_mode(char mode);
// "Warning: Automatic disconnect in (" n ") minute" and "!" or "s!".
void auto_disconnect_warning(int16_t minutes);
// Ends the call with "Keyboard Time Expired!".
void keyboard_time_expired();
