// user_record: the caller's 400-byte record of PCBoard's USERS file, kept byte for byte for the
// whole run, with its read and positioned write, the start-up load (security level, name) and the
// log-off and shutdown updates. Only the caller's own 400 bytes are ever written to the file.
//
// Sections: image / fields / file access / start-up and shutdown.
#pragma once
#include <cstdint>
#include <string_view>

#include "kit/core/byte_fields.h"

// --- Image --------------------------------------------------------------------------------------

constexpr int user_record_size = 400;
extern uint8_t user_record[user_record_size];  // zero until load_user

// --- Fields (offset, width) ---------------------------------------------------------------------
// Texts are space-padded without length byte, numbers little-endian.

constexpr int city_offset = 25, city_width = 24;
constexpr int password_field_offset = 49, password_field_width = 12;  // never read, never changed
constexpr int phone_1_offset = 61, phone_1_width = 13;
constexpr int phone_2_offset = 74, phone_2_width = 13;
constexpr int last_date_on_offset = 87, last_date_on_width = 6;  // YYMMDD
constexpr int last_time_on_offset = 93, last_time_on_width = 5;  // HH:MM
constexpr int security_level_offset = 107;    // byte
constexpr int times_on_offset = 108;          // word
constexpr int page_length_offset = 110;       // byte: lines per page
constexpr int uploads_offset = 111;           // word
constexpr int downloads_offset = 113;         // word
constexpr int comment_1_offset = 123, comment_1_width = 30;
constexpr int comment_2_offset = 153, comment_2_width = 30;
constexpr int minutes_today_offset = 183;     // word: minutes used on the day of last_date_on
constexpr int expiry_date_offset = 185, expiry_date_width = 6;  // YYMMDD, or starting with '0'
constexpr int expired_security_offset = 191;  // byte: security once the subscription has expired
constexpr int last_conference_offset = 192;   // byte
constexpr int download_bytes_offset = 208;    // 8-byte Microsoft Binary Format double
constexpr int upload_bytes_offset = 216;      // 8-byte Microsoft Binary Format double
constexpr int input_mode_flags_offset = 392;  // bits; the line editor tests the bit of value 4
constexpr int macro_number_offset = 393;      // byte: the "$CONF$" macro
constexpr int file_number_offset = 394;       // byte: number in the door's scratch and mail names

inline uint16_t user_word(int offset) { return load_le16(user_record + offset); }
inline void set_user_word(int offset, uint16_t value) { store_le16(user_record + offset, value); }
inline std::string_view user_text(int offset, int width) { return field_chars(user_record + offset, width); }

// --- File access --------------------------------------------------------------------------------

// Record n (from 1) of the USERS file into the 400-byte area; n - 1 is taken as an unsigned
// 16-bit number, so record 0 addresses byte 65535 * 400. Does not return when the file cannot be
// opened ("Can't open: ") or the record is not all there ("Error reading USER record").
void read_user_record(uint8_t* record, uint16_t n);
// The 400 bytes of the area over record n, in place: nothing else of the file is touched. Returns
// quietly when the file cannot be opened (the DOS layer has reported it).
void write_user_record(const uint8_t* record, uint16_t n);

// --- Start-up and shutdown ----------------------------------------------------------------------

// Reads record user_record_number, sets user_security (the expired level for a lapsed
// subscription) and, except in a local run, user_name.
void load_user();
// At log-off: a new day restarts minutes_today; last_time_on from the log-on time; this call's
// minutes (since midnight when it crossed it) less the credit minutes added to minutes_today.
void update_user_logoff();
// At every orderly end: charges the last stretch of time, leaves conferences of 40 and above for
// conference 0, and writes the record back.
void save_user();
