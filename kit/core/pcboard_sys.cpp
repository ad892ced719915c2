// The PCBOARD.SYS image, its read with the validity check, the write-backs and the local image.
//
// Sections: image and fields / paths / reading / writing / local run.
#include "kit/core/pcboard_sys.h"

#include <cstring>

#include "kit/core/fatal_exit.h"
#include "kit/core/host_start.h"
#include "kit/core/kit_state.h"
#include "kit/core/pcboard_dat.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/user_record.h"
#include "kit/services/dos_files.h"
#include "kit/services/text_tools.h"
#include "kit/services/time_tools.h"
#include "pc/runtime.h"

// --- Image and fields ---------------------------------------------------------------------------

uint8_t pcboard_sys[pcboard_sys_size];
bool local_login = true;      // set from connect_speed when the file is read
bool seven_bit_link = false;  // set at the end of the PCBOARD.DAT read

namespace {

// Bytes of the file after the 128 of the layout, kept for the write-back.
uint8_t pcboard_sys_tail[pcboard_sys_file_limit - pcboard_sys_size];
int pcboard_sys_tail_length = 0;
// The file is longer than the image and the kept bytes together: its bytes after the 128th stay
// where they are, and the write-backs put only the image over the file's first 128 bytes.
bool pcboard_sys_tail_in_file = false;

// The image has its initial contents from program start, before any code runs.
const bool initial_image_set = (set_initial_pcboard_sys(), true);

}  // namespace

void set_initial_pcboard_sys() {
    std::memset(pcboard_sys, ' ', sizeof pcboard_sys);
    set_sys_text(display_flag_offset, 2, "-1");
    set_sys_text(dte_speed_offset, dte_speed_width, "19200");
    set_sys_text(connect_speed_offset, connect_speed_width, "Local");
}

void set_sys_text(int offset, int width, std::string_view text) {
    for (int i = 0; i < width; ++i)
        pcboard_sys[offset + i] = uint8_t(size_t(i) < text.size() ? text[size_t(i)] : ' ');
}

std::string_view dte_speed() { return sys_text(dte_speed_offset, dte_speed_width); }
std::string_view connect_speed() { return sys_text(connect_speed_offset, connect_speed_width); }
void set_dte_speed(std::string_view text) { set_sys_text(dte_speed_offset, dte_speed_width, text); }
void set_connect_speed(std::string_view text) {
    set_sys_text(connect_speed_offset, connect_speed_width, text);
}

// --- Paths --------------------------------------------------------------------------------------

counted_string<50> pcboard_sys_path;
counted_string<50> door_bat_path;

void make_pcboard_sys_paths() {
    door_bat_path = join_path(system_dir, "$DOOR.BAT");
    pcboard_sys_path = join_path(system_dir, "PCBOARD.SYS");
}

// --- Reading ------------------------------------------------------------------------------------

namespace {

// No caller: a blank or control first character of the full name, or a record number of two
// spaces or "-1" (PCBoard's marks for nobody logged in).
bool describes_no_caller() {
    uint8_t lo = pcboard_sys[user_record_number_offset], hi = pcboard_sys[user_record_number_offset + 1];
    return pcboard_sys[full_name_field_offset] <= 32 || (lo == ' ' && hi == ' ') || (lo == '-' && hi == '1');
}

[[noreturn]] void reject_pcboard_sys(int length) {
    // A host's PCBOARD.SYS named by its path is refused as its other drop files are.
    if (host_run) refuse_drop_file(length == 0 ? "PCBOARD.SYS is empty" : "PCBOARD.SYS names no logged-on caller");
    pc::write_output("User not logged in or Invalid PCBOARD.SYS!\r\n");
    // PCBoard runs $DOOR.BAT again when it finds it; with these letters the batch file must not
    // bring the caller back into a door that cannot serve him.
    if ((mode_letter == '-' || mode_letter == 'N' || mode_letter == 'R')) dos_delete(door_bat_path);
    delay_ms(2000);  // the sysop can read the line before PCBoard repaints the screen
    pc::halt(0);
}

// Without PCBOARD.SYS nothing says where the caller is. He may well be on the line PCBOARD.DAT
// names, so the fatal exit tells him there: the line is taken for remote and PCBOARD.DAT read
// for its port and caller log. A caller at the node's keyboard loses nothing by it, as nothing is
// sent to a line without carrier.
[[noreturn]] void cant_read_pcboard_sys() {
    if (!host_run) {
        local_login = false;
        read_pcboard_dat_if_there();
    }
    cant_open_error(pcboard_sys_path);
}

template <int N>
void take_trimmed(counted_string<N>& to, int offset, int width) {
    to = sys_text(offset, width);
    trim_right(to);
}

}  // namespace

void read_pcboard_sys() {
    dos_handle handle = dos_open(pcboard_sys_path, 0);
    if (handle == no_handle) cant_read_pcboard_sys();
    uint8_t bytes[pcboard_sys_file_limit];
    int length = read_up_to(handle, bytes, pcboard_sys_file_limit);
    uint8_t beyond;
    // A longer file is taken like any other: its length says nothing about the caller.
    pcboard_sys_tail_in_file = length == pcboard_sys_file_limit && read_up_to(handle, &beyond, 1) > 0;
    dos_close(handle);

    if (length < pcboard_sys_size) {
        // The bytes not in the file keep the image's initial contents.
        counted_string<64> warning("Warning: PCBOARD.SYS has only ");
        warning.append(int_text(int16_t(length)).view());
        warning.append(" of 128 bytes!\r\n");
        pc::write_output(warning.view());
    }
    std::memcpy(pcboard_sys, bytes, size_t(length < pcboard_sys_size ? length : pcboard_sys_size));
    pcboard_sys_tail_length = length > pcboard_sys_size ? length - pcboard_sys_size : 0;
    if (pcboard_sys_tail_length)
        std::memcpy(pcboard_sys_tail, bytes + pcboard_sys_size, size_t(pcboard_sys_tail_length));

    if (describes_no_caller()) reject_pcboard_sys(length);

    local_login = connect_speed()[0] == 'L';
    take_trimmed(connect_text, connect_speed_offset, connect_speed_width);
    graphics_mode = graphics_code() == 'Y';
    take_trimmed(first_name, first_name_field_offset, first_name_field_width);
    take_trimmed(language_ext, language_field_offset, language_field_width);
}

// --- Writing ------------------------------------------------------------------------------------

namespace {

// Written under a name of its own and renamed over the old file, so PCBoard (or a node killed
// halfway) never finds the file empty or cut short: it is the old image or the new one.
// A file too long to keep in memory (its tail stays in the file) gets its first 128 bytes written
// in place instead, without cutting it: one write of 128 bytes that leaves every later byte.
// In a directory where no temporary file can be made the file is written in place (with a
// warning line), so that it agrees with USERS and the caller log, written just before it.
// A failed call has written its DOS error line; the door still ends normally.
void write_image(const uint8_t* image) {
    if (pcboard_sys_tail_in_file) {
        dos_handle file = dos_open(pcboard_sys_path, 1);
        if (file != no_handle) {
            dos_write(file, image, pcboard_sys_size);
            dos_close(file);
            return;
        }
        // Gone meanwhile: what was kept of it is written anew, as for a shorter file.
    }
    dos_replace_file(pcboard_sys_path, image, pcboard_sys_size, pcboard_sys_tail,
                     uint16_t(pcboard_sys_tail_length));
}

}  // namespace

void write_pcboard_sys() { write_image(pcboard_sys); }

void write_pcboard_sys_logoff() {
    // The file gets the blanked caller part; the image keeps it until the end of the run, so the
    // hang-up that follows the write-back still finds the line's speeds in it.
    uint8_t image[pcboard_sys_size];
    std::memcpy(image, pcboard_sys, sizeof image);
    std::memset(image + caller_part_offset, ' ', size_t(pcboard_sys_size - caller_part_offset));
    write_image(image);
}

// --- Local run ----------------------------------------------------------------------------------

void fill_local_pcboard_sys() {
    connect_text = "Local";
    user_name = "SYSOP";
    first_name = "SYSOP";
    set_sys_text(login_time_text_offset, login_time_text_width, time_text().view());
    set_sys_flag(caller_alarm_flag_offset, true);
    set_user_record_number(1);
    set_sys_word(login_minute_offset, int16_t(minute_of_day()));
    set_time_allowed(120);
    set_sys_word(time_used_adjust_offset, 0);
    set_sys_word(conference_add_time_offset, 0);
    set_credit_minutes(0);
    pcboard_sys[graphics_code_offset] = 'N';
    graphics_mode = false;
}

void complete_local_pcboard_sys() {
    if (pcboard_setup.local_graphics) {
        pcboard_sys[graphics_code_offset] = 'Y';
        graphics_mode = true;
    }
    set_conference(user_record[last_conference_offset]);
}
