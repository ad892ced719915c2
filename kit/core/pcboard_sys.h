// pcboard_sys: the 128-byte image of PCBOARD.SYS, PCBoard's exchange file, and the call state
// derived from it. The image is kept byte for byte; fields are read and written in place by offset.
// Also the read with its validity check, the two write-backs and the image of a local run.
//
// Sections: image / fields / paths / derived state / reading and writing / local run.
#pragma once
#include <cstdint>
#include <string_view>

#include "formats/counted_string.h"
#include "kit/core/byte_fields.h"

// --- Image --------------------------------------------------------------------------------------

constexpr int pcboard_sys_size = 128;
extern uint8_t pcboard_sys[pcboard_sys_size];  // initial image until the file is read

// All spaces, except "-1" at offset 0, "19200" at offset 13 and "Local" at offset 18.
void set_initial_pcboard_sys();

// --- Fields (offset, width) ---------------------------------------------------------------------
// Texts are space-padded without length byte, numbers little-endian words, flags "-1" (on) or
// " 0" (off) of which only the first character counts.

constexpr int display_flag_offset = 0;          // flag: caller output echoed on the local screen
constexpr int printer_flag_offset = 2;          // flag: caller-log lines printed too
constexpr int page_bell_flag_offset = 4;        // flag: shown on the status line
constexpr int caller_alarm_flag_offset = 6;     // flag: a space drops a leading bell from the local echo
constexpr int sysop_flag_offset = 8;            // ' ', 'N' or 'X'
constexpr int error_corrected_flag_offset = 9;  // flag: shown on the status line
constexpr int graphics_code_offset = 11;        // 'Y', 'N' or '7'
constexpr int dte_speed_offset = 13, dte_speed_width = 5;          // computer-to-modem speed
constexpr int connect_speed_offset = 18, connect_speed_width = 5;  // connect speed, or "Local"
constexpr int user_record_number_offset = 23;   // word, from 1; "  " or "-1" mean no caller
constexpr int first_name_field_offset = 25, first_name_field_width = 15;
constexpr int login_minute_offset = 52;         // word: minutes after midnight at log-on
constexpr int time_used_adjust_offset = 54;     // signed word, added to the minutes left
constexpr int login_time_text_offset = 56, login_time_text_width = 5;  // HH:MM
constexpr int time_allowed_offset = 61;         // signed word: minutes for this call
constexpr int conference_offset = 65;           // byte
constexpr int conference_add_time_offset = 76;  // signed word, added to the minutes left
constexpr int credit_minutes_offset = 78;       // signed word, added to the minutes left
constexpr int language_field_offset = 80, language_field_width = 4;
constexpr int full_name_field_offset = 84, full_name_field_width = 25;  // first code <= 32: no caller
constexpr int minutes_left_field_offset = 109;  // signed word: the last minutes left computed

// The log-off write-back blanks the caller part, offsets 9 to 127; the flags before it survive.
constexpr int caller_part_offset = 9;

inline bool sys_flag(int offset) { return pcboard_sys[offset] == '-'; }
inline void set_sys_flag(int offset, bool on) {
    pcboard_sys[offset] = on ? '-' : ' ';
    pcboard_sys[offset + 1] = on ? '1' : '0';
}
inline int16_t sys_word(int offset) { return int16_t(load_le16(pcboard_sys + offset)); }
inline void set_sys_word(int offset, int16_t value) { store_le16(pcboard_sys + offset, uint16_t(value)); }
inline std::string_view sys_text(int offset, int width) { return field_chars(pcboard_sys + offset, width); }
void set_sys_text(int offset, int width, std::string_view text);  // space-padded, cut to width

// The five characters of each field, as they stand in the image.
std::string_view dte_speed();
std::string_view connect_speed();
void set_dte_speed(std::string_view text);      // stored as 5 characters, space-padded
void set_connect_speed(std::string_view text);

inline char sysop_flag() { return char(pcboard_sys[sysop_flag_offset]); }
inline void set_sysop_flag(char c) { pcboard_sys[sysop_flag_offset] = uint8_t(c); }
inline char graphics_code() { return char(pcboard_sys[graphics_code_offset]); }
inline uint16_t user_record_number() { return load_le16(pcboard_sys + user_record_number_offset); }
inline void set_user_record_number(uint16_t n) { store_le16(pcboard_sys + user_record_number_offset, n); }
inline int16_t login_minute() { return sys_word(login_minute_offset); }
inline int16_t time_used_adjust() { return sys_word(time_used_adjust_offset); }
inline int16_t time_allowed() { return sys_word(time_allowed_offset); }
inline void set_time_allowed(int16_t minutes) { set_sys_word(time_allowed_offset, minutes); }
inline uint8_t conference() { return pcboard_sys[conference_offset]; }
inline void set_conference(uint8_t n) { pcboard_sys[conference_offset] = n; }
inline int16_t conference_add_time() { return sys_word(conference_add_time_offset); }
inline int16_t credit_minutes() { return sys_word(credit_minutes_offset); }
inline void set_credit_minutes(int16_t minutes) { set_sys_word(credit_minutes_offset, minutes); }
inline int16_t minutes_left_field() { return sys_word(minutes_left_field_offset); }
inline void set_minutes_left_field(int16_t minutes) { set_sys_word(minutes_left_field_offset, minutes); }

// --- Paths (built once at program initialisation) -----------------------------------------------

extern counted_string<50> pcboard_sys_path;  // system_dir joined with "PCBOARD.SYS"
extern counted_string<50> door_bat_path;     // system_dir joined with "$DOOR.BAT"

// Builds both paths from system_dir.
void make_pcboard_sys_paths();

// --- Derived state ------------------------------------------------------------------------------
// connect_text, graphics_mode, first_name and language_ext are kit state (kit_state.h).

extern bool local_login;     // true until PCBOARD.SYS says otherwise: the caller is at the node's keyboard
extern bool seven_bit_link;  // graphics code '7': bit 7 of received bytes is cleared (set by the
                             // PCBOARD.DAT read, in both modes)

// --- Reading and writing ------------------------------------------------------------------------

// A PCBOARD.SYS longer than the 128 bytes of this layout (later PCBoards write 144 or 148) keeps
// its bytes after the 128th and gets them back from both write-backs: a file of up to this many
// bytes is written anew from memory; a longer one (never rejected for its length) keeps its bytes
// after the 128th in place, and the write-backs put the image over its first 128.
constexpr int pcboard_sys_file_limit = 4096;

// Reads pcboard_sys_path into the image and sets local_login, connect_text, graphics_mode,
// first_name and language_ext. Does not return when the file cannot be opened ("Can't open: ",
// exit code 99) or describes no logged-on caller ("User not logged in or Invalid PCBOARD.SYS!",
// $DOOR.BAT deleted for mode letters '-', 'N' and 'R', a 2-second wait, exit code 0).
void read_pcboard_sys();

// Writes the image (and the bytes kept after it) back over pcboard_sys_path.
void write_pcboard_sys();
// Writes back as write_pcboard_sys with offsets 9 to 127 blanked: PCBoard finds no caller. The
// image in memory keeps them (the hang-up after the write-back reads the speeds).
void write_pcboard_sys_logoff();

// --- Local run ----------------------------------------------------------------------------------

// The image and caller data of a local run, before PCBOARD.DAT and the user record are read:
// connect_text "Local", user_name and first_name "SYSOP", log-on now (time text and minute),
// caller alarm on, record 1, 120 minutes allowed, no adjustments, credits or added time, graphics off.
void fill_local_pcboard_sys();
// What a local run takes from PCBOARD.DAT and the user record once both are read: graphics on
// when the local-graphics setting is, and the conference from the record's last conference.
void complete_local_pcboard_sys();
