// A small program on the kit's caller I/O, for the end-to-end tests and the benchmark.
//   prompt_demo remote [echo]   the caller on COM1 (line from MOS_COM1), interrupt driver
//   prompt_demo local  [echo]   the caller at the node's keyboard
// Without "echo": asks for a name, greets, pages 60 lines with "More:", then "Press (Enter)".
// With "echo": reads lines through the line editor until QUIT or the end of the call.
// Sets up what start-up will set: remote or local, graphics on, the port, the local screen.
// Events go to standard error, one per line, for the scripts to read.
#include <cstdio>
#include <string>

#include "kit/core/kit_state.h"
#include "kit/core/pcboard_setup.h"
#include "kit/core/pcboard_sys.h"
#include "kit/core/user_record.h"
#include "kit/io/caller_input.h"
#include "kit/io/caller_output.h"
#include "kit/io/line_editor.h"
#include "kit/io/local_console.h"
#include "kit/io/prompts.h"
#include "kit/io/serial_driver.h"
#include "kit/services/time_tools.h"
#include "pc/runtime.h"

namespace {

void note(const std::string& event) {
    std::fprintf(stderr, "%s\n", event.c_str());
    std::fflush(stderr);
}

void set_up(bool remote) {
    bind_local_screen();
    set_initial_pcboard_sys();
    set_sys_word(login_minute_offset, int16_t(minute_of_day()));
    set_time_allowed(60);
    set_sys_word(time_used_adjust_offset, 0);
    set_sys_word(conference_add_time_offset, 0);
    set_credit_minutes(0);
    user_record[page_length_offset] = 23;
    graphics_mode = true;
    local_login = !remote;
    mode_letter = remote ? '-' : 'K';
    pcboard_setup.comm_port = remote ? 0 : -1;
    use_bios_serial = false;
    open_port();
}

void demo() {
    clear_screen();
    position_cursor(1, 1);
    display_line(std::string(colour_cyan().view()) + "Prompt demo");
    prompt("What is your name?", "(Enter)=none? ");
    note("answer " + std::string(input_buffer.view()));
    display_line(std::string(colour_white().view()) + "Hello, " + std::string(input_buffer.view()));
    int shown = 0;
    for (int i = 1; i <= 60; ++i) {
        display_line(std::string(colour_green().view()) + "Line " + std::to_string(i));
        shown = i;
        if (more_prompt()) break;
    }
    note(shown == 60 && line_count < 2000 ? "listing done" : "listing stopped at " + std::to_string(shown));
    press_enter();
    note("end");
}

void echo() {
    note("echo ready");
    for (;;) {
        read_command();
        if (input_buffer == "\xE3" || input_buffer == "QUIT") break;
    }
}

void body() {
    std::string where(pc::param_str(1));
    std::string mode(pc::param_str(2));
    set_up(where == "remote");
    note("ready");
    if (mode == "echo")
        echo();
    else
        demo();
    if (call_ended_abnormally) note("call ended");
    close_port();
    note("closed");
}

}  // namespace

int main(int argc, char** argv) { return pc::run_program(argc, argv, body); }
