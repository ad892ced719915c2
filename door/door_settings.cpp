#include "door/door_settings.h"

#include "kit/core/fatal_exit.h"
#include "kit/core/kit_state.h"
#include "kit/services/dos_files.h"

counted_string<255> door_settings_line[door_settings_lines];
counted_string<255> listing_heading;
counted_string<255> board_list_name;

namespace {
constexpr char ctrl_z = 26;

[[noreturn]] void settings_read_error() {
    counted_string<128> message = "Error reading ";
    message += config_file_name.view();
    fatal_error(message);
}
}  // namespace

void read_door_settings() {
    for (auto& line : door_settings_line) line.clear();
    dos_handle handle = dos_open(config_file_name.view(), 0);
    if (handle == no_handle) cant_open_error();

    // The lines are split here rather than by the text-file driver, so that the rest of a line
    // longer than 255 characters is dropped instead of reading as the next line.
    uint8_t block[512];
    int line = 0;
    bool done = false;
    while (!done && line < door_settings_lines) {
        int32_t got = dos_read(handle, block, sizeof block);
        if (got < 0) {
            dos_close(handle);
            settings_read_error();
        }
        if (got == 0) break;
        for (int32_t i = 0; i < got && line < door_settings_lines; ++i) {
            char c = char(block[i]);
            if (c == ctrl_z) {  // the DOS end-of-file mark ends the text
                done = true;
                break;
            }
            if (c == '\n')
                ++line;
            else if (c != '\r')
                door_settings_line[line].append(c);
        }
    }
    dos_close(handle);
    listing_heading = door_settings_line[1];
    board_list_name = door_settings_line[5];
}
