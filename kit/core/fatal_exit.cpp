// The fatal exit and what leads to it: fatal_error, cant_open_error, the run-time error hook.
#include "kit/core/fatal_exit.h"

#include "formats/counted_string.h"
#include "kit/core/kit_state.h"
#include "kit/core/logs.h"
#include "kit/core/pcboard_sys.h"
#include "kit/io/caller_output.h"
#include "kit/io/local_console.h"
#include "kit/io/serial_driver.h"
#include "kit/services/text_streams.h"
#include "kit/services/text_tools.h"
#include "kit/services/time_tools.h"
#include "pc/screen.h"

pc::ExitProc previous_exit_proc = nullptr;

void fatal_error(std::string_view text) {
    pc::write_output("\a\a\r\n");
    counted_string<255> message("Error: ");
    message.append(counted_string<128>(text));
    fatal_exit(message);
}

void cant_open_error(std::string_view name) {
    counted_string<128> text("Can't open: ");
    text.append(name);
    fatal_error(text);
}

void fatal_exit(std::string_view message_text) {
    counted_string<255> message(message_text);
    display_newline();
    close_port();

    counted_string<80> heading(date_text());
    heading.append(' ');
    heading.append(time_text());
    heading.append(' ');
    heading.append(program_name);
    heading.append(' ');
    heading.append(kit_version_text);

    dos_text error_file;
    assign_dos_text(error_file, "$door.err");
    if (append_dos_text(error_file)) {
        write_dos_text(error_file, heading);
        write_dos_text_line_end(error_file);
        write_dos_text(error_file, " ");
        write_dos_text(error_file, message);
        write_dos_text_line_end(error_file);
        close_dos_text(error_file);
    }

    pc::write_output(heading);
    pc::write_output("\r\n");
    log_line(message, true);
    pc::write_output("\r\n");
    if (!local_login) display_line("Fatal Error!  Returning to system...");
    close_debug_log();

    // The sysop's moment to read the screen before PCBoard takes it back. A key cuts it short
    // and is left in the BIOS buffer for whoever reads the keyboard next. With no local console
    // nobody is there to read it or press the key, so the run ends at once; a hang-up signal (the
    // host ending the door) ends the pause too.
    pc::write_output("(15 second delay) Press (Enter): \a\a");
    if (pc::console_has_keyboard()) {
        for (int i = 0; i < 150 && !pc::hangup_signalled(); ++i) {
            if (!local_key_pressed()) delay_ms(100);
        }
    }
    pc::write_output("\r\n");
    pc::halt(99);
}

void runtime_error_exit() {
    pc::exit_proc = previous_exit_proc;
    if (pc::error_addr.is_null()) return;
    counted_string<40> text("Runtime error: ");
    text.append(long_text(pc::exit_code));
    text.append(" PC=");
    text.append(hex_word_text(pc::error_addr.segment));
    text.append(':');
    text.append(hex_word_text(pc::error_addr.offset));
    // Cleared first, so that the run time does not print its own report after ours.
    pc::error_addr = {};
    fatal_exit(text);
}

void ignore_break() {}
