// The attaching side's terminal: the sysop's terminal relayed to a node's console connection and
// back, and the short question `--nodes` asks each node. What the bytes mean is the machine's
// (pc/node_console.h describes them).
#pragma once
#include <string>

namespace pc::host {

enum class RelayEnd {
    detached,       // the sysop typed Ctrl-]
    node_gone,      // the node closed the connection (its call ended)
    terminal_gone,  // the sysop's terminal went away, or SIGTERM or SIGHUP came
};

// The terminal's size, 25 x 80 when it cannot be read.
void sysop_terminal_size(int& rows, int& columns);

// Runs the relay on connection `fd` (already answered "attached"): standard input raw (when it is
// a terminal) and its bytes to the node, FFh doubled, Ctrl-] (1Dh) ending it; a resize sent as
// FFh 'S' ROWS COLUMNS; the node's bytes to standard output, which shows them on the alternate
// screen; the terminal given back as it was, also when SIGTERM or SIGHUP ends it. Closes fd.
RelayEnd attach_relay(int fd);

// Sends `request` and reads the answer until the node closes or `limit_ms` pass; false when the
// answer did not come whole. Closes fd.
bool ask_node(int fd, const std::string& request, std::string& answer, int limit_ms);

// Sends the whole request; false when the node has gone.
bool send_request(int fd, const std::string& request);
void close_connection(int fd);

// Reads the node's first line (its answer to "attach"), at most `limit_ms`; false when none came.
bool read_answer_line(int fd, std::string& line, int limit_ms);

}  // namespace pc::host
