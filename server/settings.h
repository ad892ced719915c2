// The door server's settings: from the config file, then the command line (whose list settings
// add to the file's, and whose single settings win), and the address ranges peers and balancers
// are trusted from.
#pragma once
#include <sys/socket.h>

#include <string>
#include <vector>

namespace server {

// An address or a range of them (CIDR), IPv4 or IPv6. An IPv4 range matches IPv4 addresses given
// in IPv6's mapped form (::ffff:a.b.c.d) too.
struct AddressRange {
    int family = 0;
    unsigned char bytes[16]{};
    int prefix = 0;
    std::string text;

    bool contains(const sockaddr_storage& address) const;
};
bool parse_range(const std::string& text, AddressRange& out);

// A host allowed to send callers over RLogin: its name (for the log), where it may connect from,
// and the secret it sends as the server user name. The secret never goes to a log or a status.
struct Peer {
    std::string name;
    std::vector<AddressRange> from;
    std::string secret;
};

struct Endpoint {
    std::string text;  // as given: "127.0.0.1:2513", "[::1]:2513"
    sockaddr_storage address{};
    socklen_t length = 0;
};
bool parse_endpoint(const std::string& text, Endpoint& out);

struct Settings {
    std::vector<Endpoint> rlogin;  // --listen
    std::vector<Endpoint> telnet;  // --telnet
    std::string door_dir;
    std::string door;       // the acdoor program
    std::string node_dir;   // the nodes' directories, the status file, the lock
    std::string caller_log; // the door's caller log; "%n" stands for the node number
    std::string log;        // the server's own log; empty: standard error
    int nodes = 16;
    int per_address = 4;
    int minutes = 60;
    std::vector<Peer> peers;
    std::vector<AddressRange> proxies;  // --proxy-from
};

constexpr int default_rlogin_port = 2513;

// One setting by its name (the long option's, without the dashes). False with `error` set for an
// unknown name or a bad value.
bool apply_setting(Settings& s, const std::string& name, const std::string& value, std::string& error);

// The settings of a config file: "name = value" lines, '#' comments. `warning` is set when the
// file holds a peer's secret and others than its owner may read it.
bool read_config(const std::string& path, Settings& s, std::string& error, std::string& warning);

// Defaults for what neither the file nor the command line gave, and the checks that need every
// setting; `program_dir` is where acdoor-server lies (acdoor beside it).
bool complete_settings(Settings& s, const std::string& program_dir, std::string& error);

// The node directory when none is set: systemd's RUNTIME_DIRECTORY, else one of the user's own
// under TMPDIR (or /tmp).
std::string default_node_dir();

// The names of the settings that take a value, and of those that may come more than once.
bool is_setting(const std::string& name);

}  // namespace server
