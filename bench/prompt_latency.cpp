// The caller waiting at a prompt, for the prompt latency benchmark: COM1 from MOS_COM1 on the
// interrupt driver, graphics on; reads lines through the line editor (every key echoed by it)
// until the line QUIT or the end of the call.
#include "kit/core/kit_state.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/core/user_record.h"
#include "kit/io/caller_input.h"
#include "kit/io/caller_output.h"
#include "kit/io/local_console.h"
#include "kit/io/prompts.h"
#include "kit/io/serial_driver.h"
#include "kit/services/time_tools.h"
#include "pc/runtime.h"

namespace {

void body() {
    bind_local_screen();
    set_initial_pcboard_sys();
    set_sys_word(login_minute_offset, int16_t(minute_of_day()));
    set_time_allowed(600);
    set_sys_word(time_used_adjust_offset, 0);
    set_sys_word(conference_add_time_offset, 0);
    set_credit_minutes(0);
    user_record[page_length_offset] = 23;
    graphics_mode = true;
    local_login = false;
    pcboard_setup.comm_port = 0;
    use_bios_serial = false;
    open_port();
    display_text("ready> ");
    for (;;) {
        read_command();
        if (input_buffer == "\xE3" || input_buffer == "QUIT") break;
        display_text("ready> ");
    }
    close_port();
}

}  // namespace

int main(int argc, char** argv) { return pc::run_program(argc, argv, body); }
