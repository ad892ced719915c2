// The PCBOARD.SYS image and the call state derived from it.
#include "kit/core/pcboard_sys.h"

#include <cstring>

uint8_t pcboard_sys[pcboard_sys_size];
bool local_login = true;      // set from connect_speed when the file is read
bool seven_bit_link = false;  // set at the end of the PCBOARD.DAT read

namespace {

void store_field(int offset, int width, std::string_view text) {
    for (int i = 0; i < width; ++i)
        pcboard_sys[offset + i] = uint8_t(size_t(i) < text.size() ? text[size_t(i)] : ' ');
}

// The image has its initial contents from program start, before any code runs.
struct initial_image {
    initial_image() { set_initial_pcboard_sys(); }
} initial_image_at_start;

}  // namespace

void set_initial_pcboard_sys() {
    std::memset(pcboard_sys, ' ', sizeof pcboard_sys);
    store_field(0, 2, "-1");
    store_field(dte_speed_offset, dte_speed_width, "19200");
    store_field(connect_speed_offset, connect_speed_width, "Local");
}

std::string_view dte_speed() {
    return std::string_view(reinterpret_cast<const char*>(pcboard_sys) + dte_speed_offset, dte_speed_width);
}

std::string_view connect_speed() {
    return std::string_view(reinterpret_cast<const char*>(pcboard_sys) + connect_speed_offset,
                            connect_speed_width);
}

void set_dte_speed(std::string_view text) { store_field(dte_speed_offset, dte_speed_width, text); }
void set_connect_speed(std::string_view text) {
    store_field(connect_speed_offset, connect_speed_width, text);
}
