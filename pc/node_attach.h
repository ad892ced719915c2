// The sysop's commands on the nodes' consoles: `acdoor --attach [NODE|PATH]` (the node's local
// screen on this terminal, its keyboard from here, Ctrl-] detaches) and `acdoor --nodes [--json]`
// (the running nodes, one line each). What the nodes offer is pc/node_console.h's.
#pragma once

namespace pc {

// When the command line is one of these, runs it and ends the process (0 done; 1 no node to
// attach to, or the node refused; 2 a command line to neither); else returns false.
bool answer_node_command(int argc, char** argv);

}  // namespace pc
