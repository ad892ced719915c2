// The sysop's keys: the extended-key entry and the input file's byte reader.
#include "kit/console/sysop_keys.h"

#include "kit/console/status_line.h"
#include "kit/io/local_console.h"
#include "pc/runtime.h"

bool chat_active = false;
bool input_file_active = false;
dos_text input_file;

void sysop_function_key() { sysop_key(read_local_key()); }

void sysop_key(uint8_t /*scan_code*/) { status_line(normal_page); }

namespace {

// Reads the next block when the buffer is used up; false at the end of the file. A refused read
// is the Pascal run time's disk read error: get_key cannot go on from it.
bool fill_input_buffer() {
    if (input_file.position < input_file.end) return true;
    input_file.position = 0;
    input_file.end = 0;
    if (input_file.handle == no_handle || input_file.mode != text_mode::input) return false;
    uint8_t* buffer = input_file.attached ? input_file.attached : input_file.own_buffer;
    int32_t got = dos_read(input_file.handle, buffer, input_file.buffer_size);
    if (got < 0) pc::runtime_error(100);
    input_file.end = uint16_t(got);
    return got > 0;
}

}  // namespace

bool input_file_at_end() {
    if (!fill_input_buffer()) return true;
    const uint8_t* buffer = input_file.attached ? input_file.attached : input_file.own_buffer;
    return buffer[input_file.position] == 26;
}

char input_file_read_char() {
    if (!fill_input_buffer()) return 26;
    const uint8_t* buffer = input_file.attached ? input_file.attached : input_file.own_buffer;
    return char(buffer[input_file.position++]);
}

void input_file_close() {
    close_dos_text(input_file);
    input_file_active = false;
}
