// pcboard_sys: the 128-byte image of PCBOARD.SYS, PCBoard's exchange file, and the call state
// derived from it. The image is kept byte for byte; fields are read and written in place by offset.
//
// Sections: image / fields / derived state.
#pragma once
#include <cstdint>
#include <string_view>

// --- Image --------------------------------------------------------------------------------------

constexpr int pcboard_sys_size = 128;
extern uint8_t pcboard_sys[pcboard_sys_size];  // initial image until the file is read

// All spaces, except "-1" at offset 0, "19200" at offset 13 and "Local" at offset 18.
void set_initial_pcboard_sys();

// --- Fields (offset, width) ---------------------------------------------------------------------

constexpr int dte_speed_offset = 13, dte_speed_width = 5;          // computer-to-modem speed
constexpr int connect_speed_offset = 18, connect_speed_width = 5;  // connect speed, or "Local"

// The five characters of each field, as they stand in the image.
std::string_view dte_speed();
std::string_view connect_speed();
void set_dte_speed(std::string_view text);      // stored as 5 characters, space-padded
void set_connect_speed(std::string_view text);

// --- Derived state ------------------------------------------------------------------------------

extern bool local_login;     // true until PCBOARD.SYS says otherwise: the caller is at the node's keyboard
extern bool seven_bit_link;  // graphics code '7': bit 7 of received bytes is cleared
