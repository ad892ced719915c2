// Caller output: the line end and the state around it.
#include "kit/io/caller_output.h"

#include "kit/core/pcboard_sys.h"
#include "kit/io/serial_driver.h"
#include "pc/cpu.h"
#include "pc/runtime.h"

int16_t line_count = 0;
bool local_echo = true;

void display_newline() {
    throttle_output();
    bool was = pc::save_and_disable_interrupts();
    ++line_count;
    pc::restore_interrupts(was);
    if (!local_login) send_text("\r\n");
    if (local_echo) pc::write_dos_stdout("\r\n");
}
