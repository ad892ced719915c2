// Caller input: the key wait and its sources, the short wait, the carrier check, the filter.
//
// Sections: state / availability / get_key / short wait / carrier / filter and force.
#include "kit/io/caller_input.h"

#include "kit/console/status_line.h"
#include "kit/console/sysop_keys.h"
#include "kit/core/kit_state.h"
#include "kit/core/logs.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/core/time_limits.h"
#include "kit/io/caller_output.h"
#include "kit/io/local_console.h"
#include "kit/io/serial_driver.h"
#include "kit/services/text_tools.h"
#include "kit/services/time_tools.h"
#include "pc/cpu.h"
#include "pc/runtime.h"

// --- State --------------------------------------------------------------------------------------

counted_string<128> typeahead;
counted_string<255> input_buffer;
counted_string<255> command_word;
int16_t command_value = 0;
counted_string<80> continue_chars;
bool key_from_caller = false;

namespace {

constexpr counted_string<80> make_default_continue_chars() {
    counted_string<80> s;
    auto add = [&s](int from, int to) {
        for (int c = from; c <= to; ++c) s.text[s.length++] = char(c);
    };
    add(33, 44);
    add(32, 32);
    add(45, 47);
    add(32, 32);
    add(58, 58);
    add(60, 96);
    return s;
}

bool checking_carrier = false;  // check_carrier's guard: its line end checks the carrier again

}  // namespace

const counted_string<80> default_continue_chars = make_default_continue_chars();

// --- Availability -------------------------------------------------------------------------------

bool key_available() {
    bool local = local_key_pressed() || !typeahead.empty();
    if (local_login) return local;
    return local || caller_byte_waiting() || !carrier_present();
}

// --- get_key ------------------------------------------------------------------------------------

namespace {

uint8_t take_typeahead() {
    bool was = pc::save_and_disable_interrupts();
    uint8_t key = uint8_t(typeahead[0]);
    counted_string<128> rest(typeahead.view().substr(1));  // a copy: the two overlap
    typeahead = rest;
    pc::restore_interrupts(was);
    return key;
}

// The wait proper: returns the key, 0xE3 or 0xFF.
uint8_t wait_for_key() {
    flush_output();
    xoff_char = 0xFF;  // while waiting, the caller's Ctrl-S is a key, not a hold
    int32_t start = seconds_of_day();
    int32_t last = 0;
    for (;;) {
        check_time_left();
        // A local run has no carrier to lose; when the host hangs the node up (the sysop's
        // terminal closed, or BBS software ending the door), the call ends in order all the same.
        if (local_login && pc::hangup_signalled()) call_ended_abnormally = true;
        if (call_ended_abnormally) return carrier_lost_marker;
        // Keys queued while waiting: the serial interrupt's carriage return after the caller's
        // Ctrl-K, or a local key that output during the wait (an idle bell) took. They end the
        // wait at once, so a cancelled prompt asks again without waiting for another key.
        if (!typeahead.empty()) return take_typeahead();

        if (local_key_pressed()) {
            key_from_caller = false;
            uint8_t key = read_local_key();
            if (key == 0) {
                sysop_function_key();  // reads the scan code itself
                return no_key_marker;
            }
            return key == carrier_lost_marker ? no_key_marker : key;
        }

        if (!local_login) {
            key_from_caller = true;
            if (!carrier_present()) {
                check_carrier();
                if (!carrier_present()) return carrier_lost_marker;
            }
            if (caller_byte_waiting()) {
                uint8_t key = read_caller_byte();
                if (key != carrier_lost_marker) {
                    // PCBoard echoes this caller; the kit only keeps the cursor where it was.
                    if (!local_echo) {
                        if (key >= 32)
                            console_out_write("\b \b");
                        else if (key == 8)
                            console_out_write(" ");
                    }
                    return key;
                }
            }
        }

        int32_t now_ms = ms_of_day();  // the seconds of the DOS time, and how far into this one
        int32_t now = now_ms / 1000;
        int32_t elapsed = now - start;
        if (elapsed < 0 || elapsed > 9999) {  // midnight, or a clock set back
            elapsed = 0;
            start = now;
        }
        if (elapsed == last) {
            // Until the next second only a key, a byte or carrier loss matters, and they wake
            // the machine by themselves.
            give_up_time_for_ms(1000 - now_ms % 1000);
            continue;
        }
        // A new second has begun.
        if (pcboard_setup.keyboard_timeout > 0 && elapsed / 60 >= pcboard_setup.keyboard_timeout) {
            keyboard_time_expired();
            return carrier_lost_marker;
        }
        int32_t second = elapsed % 60;
        if (second == 2 || second == 30 || second == 55 || second == 58) {
            status_line(normal_page);
            if (elapsed >= 55) {
                if (chat_active) {
                    start = now;  // chat never idles nor times out
                } else {
                    set_charge_mode('0');
                    bell();
                }
            }
        }
        last = elapsed;
    }
}

}  // namespace

uint8_t get_key() {
    char mode = charge_mode;
    uint8_t key;
    if (!typeahead.empty()) {
        key = take_typeahead();
    } else {
        if (input_file_active && input_file_at_end()) input_file_close();
        if (input_file_active) {
            key = uint8_t(input_file_read_char());
            key_from_caller = false;
        } else {
            key = wait_for_key();
        }
    }
    set_charge_mode(mode);
    return key;
}

// --- Short wait ---------------------------------------------------------------------------------

uint8_t wait_key_ms(int16_t ms) {
    int32_t start = ms_of_day();
    int32_t deadline = start + ms;
    int32_t now = start;
    for (;;) {
        if (key_available()) return get_key();
        give_up_time_for_ms(ms_until_past(deadline, now));
        now = ms_of_day();
        if (now > deadline || now < start) return no_key_marker;
    }
}

// --- Carrier ------------------------------------------------------------------------------------

void check_carrier() {
    if (checking_carrier) return;
    checking_carrier = true;
    // Before the port is open (a fatal exit at start-up) there is no call to lose yet: a line
    // without carrier only means that nobody is there to read the error.
    if (!local_login && port_opened() && !carrier_present() && !call_ended_abnormally &&
        exit_phase != -77) {
        // A short drop on the line is not the end of the call; a line the host hung up, one that
        // stalled or one the caller closed for good will not come back.
        line_wait_ms(2000);
        if (!carrier_present()) {
            if (mode_letter == '-' || mode_letter == 'N') {
                display_newline();
                log_line("Carrier Lost ...", true);
            }
            call_ended_abnormally = true;
        }
    }
    checking_carrier = false;
}

// --- Filter and force ---------------------------------------------------------------------------

void filter_key(char& key) { filter_input_char(key); }

void force_enter() {
    bool was = pc::save_and_disable_interrupts();
    typeahead = "\r";
    line_count = 2000;
    pc::restore_interrupts(was);
}
