// The caller's USERS record: positioned reads and writes of exactly one record, the load at
// start-up and the updates at the end of the call.
//
// Sections: image / file access / start-up and shutdown.
#include "kit/core/user_record.h"

#include <cstring>

#include "kit/core/fatal_exit.h"
#include "kit/core/kit_state.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/core/time_limits.h"
#include "kit/services/dos_files.h"
#include "kit/services/text_tools.h"
#include "kit/services/time_tools.h"

// --- Image --------------------------------------------------------------------------------------

uint8_t user_record[user_record_size];

// --- File access --------------------------------------------------------------------------------

namespace {

// Several nodes share the USERS file, each writing its own caller's record: open shared, for
// reading and writing, never created or emptied.
dos_handle open_users_file() { return dos_open(heap_text(pcboard_setup.users_path), 2); }

// Positions on record n. The record index wraps in 16 bits as on PCBoard's side: record 0 is
// record 65536, far past any real file.
bool seek_user_record(dos_handle handle, uint16_t n) {
    return dos_seek_record(handle, uint16_t(n - 1), user_record_size, 0) >= 0;
}

}  // namespace

void read_user_record(uint8_t* record, uint16_t n) {
    dos_handle handle = open_users_file();
    if (handle == no_handle) cant_open_error(heap_text(pcboard_setup.users_path));
    // A refused seek would leave the read at the start of the file, on another caller's record.
    bool whole = seek_user_record(handle, n) && dos_read(handle, record, user_record_size) == user_record_size;
    dos_close(handle);
    if (!whole) fatal_error("Error reading USER record");
}

void write_user_record(const uint8_t* record, uint16_t n) {
    dos_handle handle = open_users_file();
    if (handle == no_handle) return;
    // Without the seek the write would land on whatever record the file pointer is at.
    if (seek_user_record(handle, n)) dos_write(handle, record, user_record_size);
    dos_close(handle);
}

// --- Start-up and shutdown ----------------------------------------------------------------------

void load_user() {
    read_user_record(user_record, user_record_number());
    // Dates are YYMMDD digit texts, so comparing them as texts compares the dates. An expiry date
    // starting with '0' means the subscription does not expire.
    std::string_view expiry = user_text(expiry_date_offset, expiry_date_width);
    counted_string<6> today = today_yymmdd();
    if (pcboard_setup.subscription_mode && expiry[0] != '0' && expiry < today.view())
        user_security = user_record[expired_security_offset];
    else
        user_security = user_record[security_level_offset];
    if (!local_mode) {
        user_name = sys_text(full_name_field_offset, full_name_field_width);
        trim_right(user_name);
    }
}

void update_user_logoff() {
    counted_string<6> today = today_yymmdd();
    if (user_text(last_date_on_offset, last_date_on_width) != today.view()) {
        std::memcpy(user_record + last_date_on_offset, today.text, last_date_on_width);
        set_user_word(minutes_today_offset, 0);
    }
    std::memcpy(user_record + last_time_on_offset, pcboard_sys + login_time_text_offset, last_time_on_width);
    int now = minute_of_day();
    int base = login_minute();
    if (now < base) base = 0;  // the call crossed midnight: today counts from 00:00
    set_user_word(minutes_today_offset,
                  uint16_t(user_word(minutes_today_offset) + (now - base) - credit_minutes()));
}

void save_user() {
    charge_time();  // settles this call's credit minutes in PCBOARD.SYS first
    // Conferences from 40 up do not survive the call: PCBoard puts the caller back in the main board.
    if (conference() >= 40) {
        set_conference(0);
        user_record[last_conference_offset] = 0;
    }
    write_user_record(user_record, user_record_number());
}
