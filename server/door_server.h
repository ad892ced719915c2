// The door server's run: its listening sockets, the connections before their call (PROXY header,
// RLogin handshake, admission), the pool of nodes with one acdoor process on each busy node, its
// log and status file, and its signals (SIGTERM ends it in order, SIGHUP reads the settings
// again). One thread, one poll loop; each call is a child process of its own.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "server/settings.h"

namespace server {

constexpr int exit_done = 0;     // an orderly end (SIGTERM, SIGINT), --help, --version, --status
constexpr int exit_failed = 1;   // cannot start: a port, the node directory, another server there
constexpr int exit_usage = 2;    // a bad option or setting

// How the settings come about, kept so that SIGHUP can take them again.
struct Origin {
    std::string config;  // the config file, or empty
    std::vector<std::pair<std::string, std::string>> command_line;  // settings given as options
    std::string program_dir;                                        // where acdoor-server lies
};

// Settings from the config file and then the command line, completed.
bool gather_settings(const Origin& origin, Settings& out, std::string& error, std::string& warning);

// Runs the server until SIGTERM or SIGINT; the exit code.
int run_server(const Origin& origin, Settings settings, const std::string& warning);

// --status: prints the pool of the server that runs on the node directory; the exit code.
int show_status(const std::string& node_dir);

}  // namespace server
