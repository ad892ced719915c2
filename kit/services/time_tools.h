// Waiting and the time of day: handing spare time to a multitasker, millisecond delays, the
// time of day in minutes, seconds and milliseconds, and the fixed date and time texts of the
// logs and the status line (MM-DD-YY, HH:MM, YYMMDD).
//
// Sections: multitasker / waiting / time of day / date and time texts.
#pragma once
#include <cstdint>

#include "formats/counted_string.h"

// --- Multitasker --------------------------------------------------------------------------------

enum class multitasker_kind_value : uint8_t { undetected, desqview, other, none };
extern multitasker_kind_value multitasker_kind;  // undetected until the first give_up_time

void give_up_time();  // the rest of the time slice to DESQview or the other multitasker, if any

// give_up_time for a wait that has nothing to do for the next `ms` milliseconds but look for a
// key, a byte from the caller or carrier loss: the machine's multitasker may then sleep until one
// of those comes or the time is up, instead of one clock tick.
void give_up_time_for_ms(int32_t ms);

// Milliseconds from `now` (ms_of_day) until ms_of_day reads more than `end`, or until midnight
// when that comes first: how long a wait until `end` may give up its time.
int32_t ms_until_past(int64_t end, int32_t now);

// --- Waiting ------------------------------------------------------------------------------------

// Waits `ms` milliseconds on the DOS clock, giving up the time slice at least once. The wait
// ends early when the clock passes midnight.
void delay_ms(int32_t ms);

// --- Time of day (one DOS time read each) -------------------------------------------------------

uint16_t minute_of_day();   // hour * 60 + minute
int32_t seconds_of_day();   // hour * 3600 + minute * 60 + second
int32_t ms_of_day();        // to the hundredth of a second, in milliseconds

// --- Date and time texts ------------------------------------------------------------------------

counted_string<2> day_text();
counted_string<2> month_text();
counted_string<2> year_text();     // the last two digits, from 2000 on as well
counted_string<8> date_text();     // MM-DD-YY
counted_string<5> time_text();     // HH:MM, 24-hour clock
counted_string<6> today_yymmdd();  // YYMMDD, for comparing dates as texts
