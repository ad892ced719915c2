// Wiring a serial port once the program knows where its caller is: BBS hosts name the caller's
// descriptor in a drop file that only the program reads, so the line cannot always be chosen
// from MOS_COM1 at machine start. Also what an inherited descriptor is, and a line for the
// host's log (standard error), where BBS software keeps its doors' messages.
#pragma once
#include <string>
#include <string_view>

namespace pc {

// MOS_COM1 / MOS_COM2 values that leave the port for the program to wire: "dropfile" and
// "dropfile,OPTIONS" (the options then apply to the line the program wires).
bool names_dropfile_line(std::string_view value);

// What descriptor `n` of the process is (n from 0; a number beyond the host's range is closed).
// A descriptor the machine opened itself is closed: only what the host handed over counts.
enum class HandleKind : unsigned char { closed, socket, terminal, pipe, other };
HandleKind inherited_handle_kind(long n);

// Wires port `index` (0 COM1, 1 COM2) to the line back-end `value` names (MOS_COM1's syntax:
// "fd:N,raw", "stdio", ...), replacing what was there. A line on standard input and output takes
// the terminal from the local console. False with the reason in `error` when it cannot be opened.
bool wire_serial_port(int index, std::string_view value, std::string& error);

// One line on the host's standard error (a line end is added).
void write_host_log(std::string_view text);

}  // namespace pc

namespace pc::test {
// Counts descriptor `n`, opened by the test after the program was loaded, as handed over.
void take_as_inherited(long n);
}  // namespace pc::test
