// The node's console offered on a Unix socket (MOS_CONSOLE_SOCKET): a sysop attaches from any
// terminal (`acdoor --attach`), sees the local screen as the tty console draws it and types as
// the node's keyboard; `acdoor --nodes` asks each node what its caller is doing.
//
// What travels on a connection. The peer's first line says what it wants:
//   "attach ROWS COLUMNS\n"  the node answers "attached\n" and then the screen as terminal bytes,
//                           kept current; or "busy\n" (a sysop is attached already) and closes.
//                           After it the peer's bytes are the sysop's keys as the terminal sends
//                           them; byte FFh starts a message: FFh FFh is the byte FFh itself,
//                           FFh 'S' ROWS COLUMNS (one byte each) the terminal's new size.
//   "status\n"              the node answers one line of TAB-separated NAME=VALUE fields (node,
//                           caller, minutes, where, since, attached) and closes.
// Anything else, or no line end within 64 bytes, closes the connection.
#pragma once
#include <string>
#include <string_view>

namespace pc {

// The program knows its node number now: the console is offered on the socket MOS_CONSOLE_SOCKET
// names, by default node<N>.sock in the user's socket directory (only the digits of `node` count;
// none: node 1). A socket another running node holds is left to it: this node then offers none
// and says so in one line. MOS_CONSOLE_SOCKET=none offers none.
void node_console_offer(std::string_view node);
// What `--nodes` shows of the call: the caller's name, the minutes left, and where the caller is
// (the time of that change is kept as "since").
void node_status_caller(std::string_view name);
void node_status_minutes_left(int minutes);
void node_status_where(std::string_view where);

// From the local console's hooks (pc/video.cpp).
void node_console_before_wait();  // draw what changed for the attached sysop
void node_console_draw_if_due();  // the page changed: draw when 50 ms have passed
void node_console_bell();
bool node_console_attached();  // a sysop is attached: the node has a keyboard
void node_console_withdraw();  // the door ends: connections closed, socket removed

// The socket's path for node `node` with MOS_CONSOLE_SOCKET unset (empty, with why, when the
// directory cannot be used).
std::string node_console_default_path(std::string_view node, bool create, std::string& why);

}  // namespace pc
