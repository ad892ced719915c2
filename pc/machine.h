// Start and stop of the whole machine, in a fixed order, around the program's body.
// Each piece owns its own start and stop; machine_start runs them in this order and
// machine_stop in the reverse order (restoring the terminal and closing the lines last of all).
#pragma once

namespace pc {

void machine_start();  // clock, run time, DOS, local console, serial lines
void machine_stop();   // safe to call more than once, and from a fatal signal's path

// The pieces' own starts and stops, called only by machine_start / machine_stop.
void clock_start();    // pc/clock.cpp: MOS_CLOCK
void dos_start();      // pc/dos.cpp: drives, current directory, handle table, arena
void dos_stop();
void console_start();  // pc/video.cpp: MOS_CONSOLE, MOS_SCREEN_DUMP, the host terminal
void console_stop();
void console_hand_over();  // pc/video.cpp: a line takes the terminal; the console leaves it silently
// pc/serial_ports.cpp: MOS_COM1, MOS_COM2 and MOS_STALL_SECONDS checked (a bad value ends the
// program before the console takes the terminal); serial_start checks them too.
void serial_check_settings();
void serial_start();   // pc/serial_ports.cpp: MOS_COM1, MOS_COM2 (tcp-listen waits for its caller)
void serial_stop();

}  // namespace pc
