// Time slices, delays and the time of day, all read through DOS (2Ah date, 2Ch time) and the
// multitasker interrupts.
//
// Sections: multitasker / waiting / time of day / date and time texts.
#include "kit/services/time_tools.h"

#include "kit/services/text_tools.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/wait.h"

// --- Multitasker --------------------------------------------------------------------------------

multitasker_kind_value multitasker_kind = multitasker_kind_value::undetected;  // give_up_time

namespace {

void detect_multitasker() {
    // DESQview answers its "get version" call on int 15h with a non-zero BX.
    pc::Regs r;
    r.ax = 0x1022;
    r.bx = 0;
    pc::int15(r);
    if (r.bx != 0) {
        multitasker_kind = multitasker_kind_value::desqview;
        return;
    }
    // The other multitasker hooks DOS function E4h and answers AL = 1 or 2.
    pc::Regs d;
    d.ax = 0xE400;
    pc::int21(d);
    multitasker_kind = (d.al() == 1 || d.al() == 2) ? multitasker_kind_value::other
                                                    : multitasker_kind_value::none;
}

}  // namespace

void give_up_time() {
    if (multitasker_kind == multitasker_kind_value::undetected) detect_multitasker();
    pc::Regs r;
    switch (multitasker_kind) {
        case multitasker_kind_value::desqview:
            r.ax = 0x1000;
            pc::int15(r);
            break;
        case multitasker_kind_value::other:
            r.ax = 0x0001;
            pc::intFE(r);
            break;
        default:
            break;
    }
}

void give_up_time_for_ms(int32_t ms) {
    if (multitasker_kind == multitasker_kind_value::undetected) detect_multitasker();
    // Only this machine's multitasker takes the length; without one there is no slice to give.
    if (multitasker_kind != multitasker_kind_value::none)
        pc::next_slice_may_sleep_ms(ms > 0 ? uint32_t(ms) : 0);
    give_up_time();
}

// --- Waiting ------------------------------------------------------------------------------------

namespace {
constexpr int32_t ms_per_day = 86400000;
}

int32_t ms_until_past(int64_t end, int32_t now) {
    // ms_of_day counts in hundredths: the first reading above `end` is the next multiple of 10.
    int64_t past = end < 0 ? 0 : end - end % 10 + 10;
    if (past > ms_per_day) past = ms_per_day;  // midnight ends every wait of the day
    int64_t left = past - now;
    return left > 0 ? int32_t(left) : 0;
}

void delay_ms(int32_t ms) {
    // 64 bits for the end, so that no delay overflows; a midnight wrap (now < start) ends it.
    int64_t start = ms_of_day();
    int64_t end = start + ms;
    int64_t now = start;
    do {
        give_up_time_for_ms(ms_until_past(end, int32_t(now)));
        now = ms_of_day();
    } while (!(now > end || now < start));
}

// --- Time of day --------------------------------------------------------------------------------

namespace {

pc::Regs dos_time() {  // CH hour, CL minute, DH second, DL hundredths
    pc::Regs r;
    r.ax = 0x2C00;
    pc::int21(r);
    return r;
}

pc::Regs dos_date() {  // CX year, DH month, DL day
    pc::Regs r;
    r.ax = 0x2A00;
    pc::int21(r);
    return r;
}

}  // namespace

uint16_t minute_of_day() {
    pc::Regs t = dos_time();
    return uint16_t(t.ch() * 60 + t.cl());
}

int32_t seconds_of_day() {
    pc::Regs t = dos_time();
    return int32_t(t.ch()) * 3600 + int32_t(t.cl()) * 60 + t.dh();
}

int32_t ms_of_day() {
    pc::Regs t = dos_time();
    return ((int32_t(t.ch()) * 60 + t.cl()) * 60 + t.dh()) * 1000 + int32_t(t.dl()) * 10;
}

// --- Date and time texts ------------------------------------------------------------------------

counted_string<2> day_text() { return two_digits(dos_date().dl()); }

counted_string<2> month_text() { return two_digits(dos_date().dh()); }

counted_string<2> year_text() { return two_digits(uint32_t(dos_date().cx - 1900)); }

// Month, day and year come from three reads of the DOS date, as the texts above make them.
counted_string<8> date_text() {
    counted_string<8> text(month_text());
    text.append('-');
    text.append(day_text().view());
    text.append('-');
    text.append(year_text().view());
    return text;
}

counted_string<5> time_text() {
    pc::Regs t = dos_time();
    counted_string<5> text(two_digits(t.ch()));
    text.append(':');
    text.append(two_digits(t.cl()).view());
    return text;
}

counted_string<6> today_yymmdd() {
    counted_string<6> text(year_text());
    text.append(month_text().view());
    text.append(day_text().view());
    return text;
}
