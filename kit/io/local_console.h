// The node's own screen and keyboard, through the BIOS (int 10h, int 16h) and DOS standard output:
// the two local channels (local_screen, the program's default output, and console_out on DOS
// handle 1), the scrolling window above the status line, the attribute, cursor and keys.
// Rows and columns count from 1.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// ---- state ----
extern uint8_t window_bottom;      // last row of the scrolling window (it starts at row 1); 25, or
                                   // 23 while the status line holds rows 24 and 25
extern uint8_t text_attribute;     // BIOS attribute of everything local_screen writes and of the
                                   // clear and scroll operations; 7 at start
extern uint8_t pending_scan_code;  // second half of an extended key read_local_key has not
                                   // returned yet; 0 none

// A text channel on a DOS handle.
struct text_channel {
    int16_t handle = -1;  // -1 until opened: writes to a closed channel go nowhere
};
extern text_channel console_out;  // DOS standard output (handle 1), opened by bind_local_screen

// Writes the text to the channel's DOS handle (int 21h function 40h); not checked.
void channel_write(const text_channel& channel, std::string_view text);
inline void console_out_write(std::string_view text) { channel_write(console_out, text); }

// ---- the local_screen channel ----
// Makes the BIOS writer the program's default output (every plain text write goes to it) and
// opens console_out. Runs once, before any message is written.
void bind_local_screen();
// The BIOS writer itself: each character placed with one BIOS call, the cursor moved with another.
void local_screen_write(const char* text, size_t length);

// ---- keyboard ----
bool local_key_pressed();
uint8_t read_local_key();  // waits; an extended key gives 0, then its scan code on the next call

// ---- cursor, window, attribute ----
void local_gotoxy(int column, int row);
int local_wherex();
int local_wherey();
void local_clear_screen();
void local_clear_eol();
void set_window_bottom(int row);
void full_window();
void attribute_bright();
void attribute_reverse();
void attribute_blink_reverse();
void scroll_window();
