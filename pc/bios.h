// The BIOS and multitasker services, each through its register record.
//   int10: video, page 0 of the 80x25 text screen: functions 2, 3, 6, 8, 9   (pc/video.cpp)
//   int14: serial ports, functions 1, 2, 3, port number in DX                 (pc/bios_serial.cpp)
//   int15: AX=1022h DESQview probe (answers BX != 0), AX=1000h time slice     (pc/multitasker.cpp)
//   int16: keyboard, functions 0 and 1                                        (pc/keyboard.cpp)
//   intFE: the other multitasker's time slice (AX=0001h)                      (pc/multitasker.cpp)
#pragma once
#include <cstdint>

#include "pc/regs.h"

namespace pc {

void int10(Regs& r);
void int14(Regs& r);
// Int 14h functions 1 and 2 answer AH = the line status with bit 7 set when their wait timed out
// (the 8250's LSR has no bit 7); function 3 answers AH = LSR, AL = MSR (pc/uart_registers.h).
constexpr uint8_t int14_timed_out = 0x80;
void int15(Regs& r);
void int16(Regs& r);
void intFE(Regs& r);

// The longest a serial line may take no output before a program should count its caller as gone
// (a caller who stopped reading, never sent XON, or holds CTS low): MOS_STALL_SECONDS, read when
// the serial ports start (1 to 86400; a bad value stops the program with exit code 2).
uint32_t serial_stall_limit_ms();
// How many bytes the caller at the far end of port `port`'s line (0 COM1, 1 COM2) has taken so
// far, where the line can tell; 0 where it cannot. It moves while a slow caller reads, though the
// line may take no more output for a while (a full TCP send queue that the caller empties a
// segment at a time): a program counts a move as progress.
uint64_t serial_output_taken(int port);

// True once the caller on the line wired to serial port `port` (0 COM1, 1 COM2, as DX numbers it
// for int 14h) has closed it for good, as a network caller does: its carrier will not come back
// and nobody reads what is still sent, so a program need not wait for either. A modem's line
// never says so. Other port numbers: false.
bool serial_line_closed_for_good(int port);

}  // namespace pc
