// Start-up from a BBS host's drop file, the defaults that stand in for PCBoard's files, and the
// caller's line.
//
// Sections: failures / the drop file / the time a host's PCBOARD.SYS gives / defaults / the
// caller's line.
#include "kit/core/host_start.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "kit/core/drop_file.h"
#include "kit/core/kit_state.h"
#include "kit/core/logs.h"
#include "kit/core/pcboard_dat.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/core/time_limits.h"
#include "kit/core/user_record.h"
#include "kit/services/dos_files.h"
#include "kit/services/heap_strings.h"
#include "kit/services/text_tools.h"
#include "kit/services/time_tools.h"
#include "pc/runtime.h"
#include "pc/screen.h"
#include "pc/serial_wiring.h"
#include "pc/settings.h"

namespace {

drop_file_kind host_kind = drop_file_kind::none;
counted_string<64> drop_path;  // as the command line gives it
drop_file drop;                // the parsed file (foreign drop files)

// Minutes of no key before the caller is logged off, when no PCBOARD.DAT says otherwise.
constexpr int16_t default_keyboard_timeout = 10;
// Lines per page when the drop file gives none.
constexpr uint8_t default_page_length = 23;

// --- Failures -----------------------------------------------------------------------------------

// The door cannot serve this call. Said on the local screen, on standard error (where hosts log
// their doors' output) and in the caller log, in pieces that fit its entries; nothing else is
// written. The exit code tells the host that the door did not run, and it comes at once: the
// reason stays in the host's log and the caller log, and a host waits for the door before it
// serves its caller again. A headless console whose lines go to standard error has put the
// line there already.
[[noreturn]] void bad_drop_file(std::string_view why) {
    counted_string<255> text("Can't run from ");
    text.append(drop_path);
    text.append(": ");
    text.append(why);
    pc::write_output(text);
    pc::write_output("\r\n");
    if (!pc::console_log_on_stderr()) pc::write_host_log(text);
    std::string_view rest = text.view();
    while (!rest.empty()) {
        log_line(rest.substr(0, 56), false);
        rest.remove_prefix(std::min<size_t>(56, rest.size()));
    }
    pc::halt(1);
}

// --- The drop file ------------------------------------------------------------------------------

// What a descriptor the host left open is.
handle_state state_of(long n) {
    switch (pc::inherited_handle_kind(n)) {
        case pc::HandleKind::closed:
            return handle_state::closed;
        case pc::HandleKind::socket:
            return handle_state::socket;
        case pc::HandleKind::terminal:
            return handle_state::terminal;
        case pc::HandleKind::pipe:
            return handle_state::pipe;
        default:
            return handle_state::other;
    }
}

// The directory part of a path, without its last separator; empty when there is none.
std::string_view directory_of(std::string_view path) {
    size_t at = path.find_last_of("\\/");
    if (at == std::string_view::npos) {
        at = path.find(':');
        return at == std::string_view::npos ? std::string_view() : path.substr(0, at + 1);
    }
    return path.substr(0, at == 0 ? 1 : at);
}

void read_drop_bytes() {
    dos_handle handle = dos_open(drop_path, 0);
    if (handle == no_handle) bad_drop_file("the file cannot be read");
    static uint8_t bytes[8192];
    int length = read_up_to(handle, bytes, int(sizeof bytes));
    dos_close(handle);
    counted_string<80> problem;
    if (!parse_drop_file(host_kind, std::string_view(reinterpret_cast<const char*>(bytes), size_t(length)), drop, problem))
        bad_drop_file(problem);
    if (host_kind == drop_file_kind::dorinfo_def) drop.node = dorinfo_node(drop_path);
}

// The PCBOARD.SYS image of a caller who logged on just now with the drop file's minutes left.
void fill_pcboard_sys_from_drop() {
    set_sys_flag(display_flag_offset, true);
    set_sys_flag(printer_flag_offset, false);
    set_sys_flag(page_bell_flag_offset, false);
    set_sys_flag(caller_alarm_flag_offset, false);
    set_sysop_flag(' ');
    set_sys_flag(error_corrected_flag_offset, false);
    pcboard_sys[graphics_code_offset] = uint8_t(drop.seven_bit ? '7' : drop.graphics ? 'Y' : 'N');
    // Both speeds alike: the hang-up has no modem buffer to wait for.
    std::string_view speed = drop.local                ? std::string_view("Local")
                             : drop.speed_text.empty() ? std::string_view("TCP")
                                                       : drop.speed_text.view();
    set_connect_speed(speed);
    set_dte_speed(speed);
    set_user_record_number(uint16_t(drop.record_number));
    set_sys_text(first_name_field_offset, first_name_field_width, drop.first_name.view());
    set_sys_word(login_minute_offset, int16_t(minute_of_day()));
    set_sys_word(time_used_adjust_offset, 0);
    set_sys_text(login_time_text_offset, login_time_text_width, time_text().view());
    set_time_allowed(int16_t(drop.minutes_left));
    set_conference(0);
    set_sys_word(conference_add_time_offset, 0);
    set_credit_minutes(0);
    set_sys_text(full_name_field_offset, full_name_field_width, drop.user_name.view());
    set_minutes_left_field(int16_t(drop.minutes_left));

    local_login = drop.local;
    connect_text = speed;
    graphics_mode = drop.graphics;
    first_name = drop.first_name;
    language_ext.clear();
}

// --- The time a host's PCBOARD.SYS gives --------------------------------------------------------

// The host's image as it came: its time fields go back to it as they were.
uint8_t host_image[pcboard_sys_size];
// The time fields the door sets to its own working values (offset, width).
constexpr std::pair<int, int> host_time_fields[] = {
    {login_minute_offset, 4}, {time_allowed_offset, 2}, {conference_add_time_offset, 4}};

// "HH:MM" as a minute of the day; -1 when the text is no such time.
int minute_of_text(std::string_view text) {
    auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -100; };
    if (text.size() != 5 || text[2] != ':') return -1;
    int hour = digit(0) * 10 + digit(1), minute = digit(3) * 10 + digit(4);
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 ? hour * 60 + minute : -1;
}

// The minutes left a host's PCBOARD.SYS gives, the image set so that the kit's clock counts them
// down from now. The minutes left field is what the host says is left; the other time fields
// are each host's own:
// - PCBoard's form (PCBoard, Synchronet), known by a log-on minute that is the minute its log-on
//   time text names: the minutes left field, but never more than the time allowed, the added
//   time and the credits leave since the log-on (Synchronet's adjustment counts this call's
//   minutes and the earlier calls' of the day, which its minutes left already has). A field
//   beyond that (one a host leaves blank) gives PCBoard's own arithmetic instead. Minutes used
//   count from the log-on.
// - Any other (WWIV's: the caller's lifetime minutes where the log-on minute belongs, seconds in
//   the time allowed and the minutes left): the smaller of the two as seconds, in whole minutes;
//   minutes used count from now. A file of PCBoard's form misjudged so can only give less time.
int16_t take_host_time() {
    std::copy(std::begin(pcboard_sys), std::end(pcboard_sys), std::begin(host_image));
    int16_t said = minutes_left_field();
    int16_t used = minutes_used();
    int32_t left = 0;
    if (login_minute() >= 0 && login_minute() < 1440 &&
        minute_of_text(sys_text(login_time_text_offset, login_time_text_width)) == login_minute()) {
        int32_t bound = int32_t(time_allowed()) - used + conference_add_time() + credit_minutes();
        left = said > 0 && said <= bound ? said : bound + time_used_adjust();
        set_time_allowed(int16_t(std::clamp<int32_t>(left + used, -32768, 32767)));
    } else {
        left = std::min(said, time_allowed()) / 60;
        set_sys_word(login_minute_offset, int16_t(minute_of_day()));
        set_time_allowed(int16_t(left));
    }
    set_sys_word(time_used_adjust_offset, 0);
    set_sys_word(conference_add_time_offset, 0);
    set_credit_minutes(0);
    return minutes_left();
}

}  // namespace

void give_back_host_time_fields() {
    if (!host_run || foreign_drop_file) return;
    for (auto [offset, width] : host_time_fields)
        std::copy_n(host_image + offset, width, pcboard_sys + offset);
}

namespace {

// --- Defaults -----------------------------------------------------------------------------------

void set_user_text(int offset, int width, std::string_view text) {
    store_fixed(user_record + offset, text, width);
}

// The caller's record, made up from what the host gave: spaces in the texts, today as the last
// call, no expiry, the security level; never written anywhere.
void fill_user_record(int32_t security, int32_t page_length, int32_t times_on) {
    std::fill(std::begin(user_record), std::end(user_record), uint8_t(0));
    set_user_text(0, 25, user_name.view());
    set_user_text(city_offset, city_width, drop.city.view());
    set_user_text(password_field_offset, password_field_width, "");
    set_user_text(phone_1_offset, phone_1_width, drop.phone_1.view());
    set_user_text(phone_2_offset, phone_2_width, drop.phone_2.view());
    set_user_text(last_date_on_offset, last_date_on_width, today_yymmdd().view());
    set_user_text(last_time_on_offset, last_time_on_width,
                  sys_text(login_time_text_offset, login_time_text_width));
    set_user_text(comment_1_offset, comment_1_width, "");
    set_user_text(comment_2_offset, comment_2_width, "");
    set_user_text(expiry_date_offset, expiry_date_width, "000000");
    user_record[security_level_offset] = uint8_t(std::clamp<int32_t>(security, 0, 255));
    user_record[expired_security_offset] = user_record[security_level_offset];
    set_user_word(times_on_offset, uint16_t(std::clamp<int32_t>(times_on, 0, 32767)));
    user_record[page_length_offset] =
        page_length > 10 && page_length < 256 ? uint8_t(page_length) : default_page_length;
    user_security = uint16_t(std::clamp<int32_t>(security, 0, 32767));
}

// PCBOARD.DAT from the drop file's directory when there is one; else the settings a door on a
// host needs: no caller log of PCBoard's, a keyboard time-out, COM1.
void read_settings() {
    counted_string<50> dat = join_path(system_dir, "PCBOARD.DAT");
    if (!system_dir.empty() && dos_exists(dat)) {
        read_pcboard_dat();
    } else {
        pcboard_setup.keyboard_timeout = default_keyboard_timeout;
        seven_bit_link = graphics_code() == '7';
    }
    // The line is wired to COM1 whatever PCBoard's port setting says.
    pcboard_setup.comm_port = 0;
    savestr(pcboard_setup.caller_log_path, pc::dos_environment_value("ACDOOR_CALLER_LOG"));
}

}  // namespace

void refuse_drop_file(std::string_view why) { bad_drop_file(why); }

bool read_host_drop_file() {
    std::string_view path = pc::param_str(2);
    host_kind = drop_file_kind_of(path);
    if (host_kind == drop_file_kind::none) return false;
    host_run = true;
    foreign_drop_file = host_kind != drop_file_kind::pcboard_sys;
    drop_path = path;
    // Until the settings are known, the failures of the drop file go to the door's own log only.
    savestr(pcboard_setup.caller_log_path, pc::dos_environment_value("ACDOOR_CALLER_LOG"));
    if (path.size() > 64) bad_drop_file("the path is longer than 64 characters");
    if (!dos_exists(drop_path)) bad_drop_file("there is no such file");

    std::string_view dir = directory_of(path);
    system_dir = dir.size() <= 48 ? dir : std::string_view();
    make_pcboard_sys_paths();

    if (host_kind == drop_file_kind::pcboard_sys) {
        // Written back at the end: the exact name the host gave, never a shortened one.
        if (path.size() > 50) bad_drop_file("the path is longer than 50 characters");
        pcboard_sys_path = path;
        read_pcboard_sys();
        read_settings();
        if (take_host_time() <= 0) bad_drop_file("PCBOARD.SYS: no minutes left");
        // The image goes back as it came; what is shown and logged is cleaned.
        user_name = clean_drop_text(sys_text(full_name_field_offset, full_name_field_width), drop_name_width);
        first_name = clean_drop_text(first_name.view(), drop_first_name_width);
        fill_user_record(0, 0, 0);
        return true;
    }

    read_drop_bytes();
    if (host_kind == drop_file_kind::door32_sys) {
        drop.minutes_left = door32_minutes_left(drop, state_of(drop.handle));
        if (drop.minutes_left <= 0) bad_drop_file("DOOR32.SYS line 9: no minutes left");
    }
    fill_pcboard_sys_from_drop();
    read_settings();
    pcboard_setup.network = true;  // file names and log lines carry the node number
    savestr(pcboard_setup.node_number, long_text(drop.node).view());
    user_name = drop.user_name;
    fill_user_record(drop.security, drop.page_length, drop.times_on);
    return true;
}

// --- The caller's line --------------------------------------------------------------------------

void wire_host_line() {
    std::string setting = pc::setting("MOS_COM1");
    // Any other line the sysop named is wired already, whatever the drop file says.
    if (!setting.empty() && !pc::names_dropfile_line(setting)) return;
    std::string_view options =
        std::string_view(setting).substr(std::min<size_t>(setting.size(), 8));
    counted_string<64> value;
    counted_string<80> problem;
    if (host_kind == drop_file_kind::door32_sys) {
        if (!door32_line(drop, state_of(drop.handle), state_of(0), options, value, problem))
            bad_drop_file(problem);
        if (value.empty()) {  // comm type 0 on the node's own terminal: the sysop
            drop.local = true;
            fill_pcboard_sys_from_drop();
        }
    } else if (!local_login) {
        value = "stdio";
        value.append(options);
    }
    if (local_login || value.empty()) return;
    std::string error;
    if (!pc::wire_serial_port(0, value.view(), error)) {
        counted_string<80> why("the line ");
        why.append(value);
        why.append(": ");
        why.append(error);
        bad_drop_file(why);
    }
}
