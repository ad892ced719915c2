// Settings of the door server: names, values, the config file, defaults.
#include "server/settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace server {

// --- Addresses ----------------------------------------------------------------------------------

bool parse_range(const std::string& text, AddressRange& out) {
    std::string address = text;
    // -1 means no slash was given; the range is then the single address, /32 or /128.
    int prefix = -1;
    size_t slash = text.find('/');
    if (slash != std::string::npos) {
        std::string bits = text.substr(slash + 1);
        if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != std::string::npos) return false;
        prefix = std::stoi(bits);
        address = text.substr(0, slash);
    }
    // `out` is cleared and filled before the remaining checks, so after a false return its
    // contents mean nothing.
    out = {};
    out.text = text;
    if (inet_pton(AF_INET, address.c_str(), out.bytes) == 1) {
        out.family = AF_INET;
        if (prefix > 32) return false;
        out.prefix = prefix < 0 ? 32 : prefix;
    } else if (inet_pton(AF_INET6, address.c_str(), out.bytes) == 1) {
        out.family = AF_INET6;
        if (prefix > 128) return false;
        out.prefix = prefix < 0 ? 128 : prefix;
    } else {
        return false;
    }
    return true;
}

// Finds the address bytes to compare, then compares `prefix` bits of them. An IPv6 range does not
// match a plain IPv4 address, while a mapped one is held against IPv4 ranges by its last four
// bytes.
bool AddressRange::contains(const sockaddr_storage& address) const {
    const unsigned char* have = nullptr;
    if (address.ss_family == AF_INET && family == AF_INET) {
        have = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in&>(address).sin_addr);
    } else if (address.ss_family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        if (family == AF_INET6) {
            have = a6.s6_addr;
        } else if (IN6_IS_ADDR_V4MAPPED(&a6)) {
            have = a6.s6_addr + 12;
        }
    }
    if (!have) return false;
    int whole = prefix / 8, rest = prefix % 8;
    if (std::memcmp(have, bytes, whole) != 0) return false;
    // Also keeps the last step within the address: for a /32, `have[whole]` would be the byte
    // after the four of an IPv4 address.
    if (rest == 0) return true;
    unsigned char mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (have[whole] & mask) == (bytes[whole] & mask);
}

bool parse_endpoint(const std::string& text, Endpoint& out) {
    // The last colon parts host and port, since an IPv6 host has colons of its own: "[::1]:2513"
    // gives "[::1]" and "2513". Without brackets, "::1:2513" leaves the host "::1", which the IPv4
    // parse at the end refuses.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string host = text.substr(0, colon), port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    int value = std::stoi(port);
    if (value > 65535) return false;
    out = {};
    out.text = text;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        auto* a = reinterpret_cast<sockaddr_in6*>(&out.address);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(uint16_t(value));
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a->sin6_addr) != 1) return false;
        out.length = sizeof(sockaddr_in6);
        return true;
    }
    auto* a = reinterpret_cast<sockaddr_in*>(&out.address);
    a->sin_family = AF_INET;
    a->sin_port = htons(uint16_t(value));
    if (inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1) return false;
    out.length = sizeof(sockaddr_in);
    return true;
}

// --- Settings by name ---------------------------------------------------------------------------

namespace {

// Six digits at most, so stoi cannot throw. A sign or a space is refused, and `out` keeps its old
// value on failure, so a bad setting does not disturb the one before it.
bool number_in(const std::string& value, int low, int high, int& out) {
    if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos) return false;
    int n = std::stoi(value);
    if (n < low || n > high) return false;
    out = n;
    return true;
}

// NAME,ADDRESS[,ADDRESS...],SECRET
bool parse_peer(const std::string& value, Peer& out, std::string& error) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (;;) {
        size_t comma = value.find(',', at);
        // On the last field `comma` is npos, and the large count that results makes substr take
        // the rest. Every comma separates, so a secret cannot contain one.
        fields.push_back(value.substr(at, comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    if (fields.size() < 3) {
        error = "a peer is NAME,ADDRESS[,ADDRESS...],SECRET";
        return false;
    }
    out = {};
    out.name = fields.front();
    out.secret = fields.back();
    for (char c : out.name) {
        // Bytes past 126 fail whether char is signed (negative, so below the space) or unsigned
        // (above the tilde).
        if (c <= ' ' || c > '~') {
            error = "a peer's name is printable characters without spaces";
            return false;
        }
    }
    if (out.name.empty() || out.secret.empty()) {
        error = "a peer needs a name and a secret";
        return false;
    }
    // Runs over the fields between name and secret. The check for three fields ensures at least
    // one, so a peer cannot come out with an empty `from`. An empty field, as in "a,,b", fails in
    // parse_range.
    for (size_t i = 1; i + 1 < fields.size(); ++i) {
        AddressRange range;
        if (!parse_range(fields[i], range)) {
            error = "peer " + out.name + ": \"" + fields[i] + "\" is no address or CIDR range";
            return false;
        }
        out.from.push_back(range);
    }
    return true;
}

}  // namespace

bool is_setting(const std::string& name) {
    // These names must match the chain of tests in apply_setting, which does not consult this
    // list; a new setting has to be added to both.
    static const char* const names[] = {"listen", "telnet", "door-dir", "door", "node-dir", "caller-log", "log",
                                        "nodes", "per-address", "minutes", "peer", "proxy-from"};
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// Repeated calls differ by kind: listen, telnet, peer and proxy-from append, the others overwrite.
// That is what lets a later source add to lists and win on single values, so the order of the
// calls matters.
bool apply_setting(Settings& s, const std::string& name, const std::string& value, std::string& error) {
    auto endpoint = [&](std::vector<Endpoint>& list) {
        Endpoint e;
        if (!parse_endpoint(value, e)) {
            error = name + ": \"" + value + "\" is not ADDRESS:PORT (an IPv6 address in brackets)";
            return false;
        }
        list.push_back(e);
        return true;
    };
    auto number = [&](int low, int high, int& out) {
        if (number_in(value, low, high, out)) return true;
        error = name + ": \"" + value + "\" is not a number from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    };
    auto path = [&](std::string& out) {
        if (value.empty()) {
            error = name + ": an empty path";
            return false;
        }
        out = value;
        return true;
    };
    if (name == "listen") return endpoint(s.rlogin);
    if (name == "telnet") return endpoint(s.telnet);
    if (name == "door-dir") return path(s.door_dir);
    if (name == "door") return path(s.door);
    if (name == "node-dir") return path(s.node_dir);
    if (name == "caller-log") return path(s.caller_log);
    if (name == "log") return path(s.log);
    if (name == "nodes") return number(1, 999, s.nodes);
    if (name == "per-address") return number(1, 999, s.per_address);
    if (name == "minutes") return number(1, 1440, s.minutes);
    if (name == "peer") {
        Peer p;
        // parse_peer fills a local Peer, so a bad value adds nothing to the list.
        if (!parse_peer(value, p, error)) return false;
        s.peers.push_back(p);
        return true;
    }
    if (name == "proxy-from") {
        AddressRange r;
        if (!parse_range(value, r)) {
            error = "proxy-from: \"" + value + "\" is no address or CIDR range";
            return false;
        }
        s.proxies.push_back(r);
        return true;
    }
    error = "no setting \"" + name + "\"";
    return false;
}

// --- The config file ----------------------------------------------------------------------------

namespace {
std::string trimmed(const std::string& text) {
    // Text of blanks alone gives npos and comes back empty. Stripping the CR lets a config file
    // with CR LF line ends read like any other.
    size_t a = text.find_first_not_of(" \t\r"), b = text.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
}
}  // namespace

// Applies each line as it is read, so on a failure `s` already holds the settings of the lines
// before it.
bool read_config(const std::string& path, Settings& s, std::string& error, std::string& warning) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    int number = 0;
    bool secrets = false;
    while (std::getline(in, line)) {
        ++number;
        std::string text = trimmed(line);
        // A '#' starts a comment only as the first character of a line; in "nodes = 8 # few" it is
        // part of the value, and the number is refused.
        if (text.empty() || text[0] == '#') continue;
        // Splits at the first '=', so a value, such as a peer's secret, may contain more of them.
        size_t equals = text.find('=');
        if (equals == std::string::npos) {
            error = path + " line " + std::to_string(number) + ": not \"name = value\"";
            return false;
        }
        std::string name = trimmed(text.substr(0, equals)), value = trimmed(text.substr(equals + 1));
        std::string problem;
        if (!apply_setting(s, name, value, problem)) {
            error = path + " line " + std::to_string(number) + ": " + problem;
            return false;
        }
        if (name == "peer") secrets = true;
    }
    struct stat st {};
    // Any permission bit for group or others sets the warning: 0640 does, 0600 does not. The
    // settings are taken either way, and a failing stat leaves `warning` as it was.
    if (secrets && stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)))
        warning = path + " holds the peers' secrets and others than its owner may read it (chmod 600 " + path + ")";
    return true;
}

std::string default_node_dir() {
    const char* runtime = getenv("RUNTIME_DIRECTORY");
    // A variable that is set but empty counts as unset, here and for TMPDIR.
    if (runtime && *runtime) return runtime;
    const char* tmp = getenv("TMPDIR");
    // The user id keeps the directories of different users apart in a shared place: for uid 1000
    // without TMPDIR it is "/tmp/acdoor-server-1000".
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/acdoor-server-" + std::to_string(getuid());
}

bool complete_settings(Settings& s, const std::string& program_dir, std::string& error) {
    // The loopback default comes in when neither kind of listener was given; a telnet endpoint
    // alone leaves RLogin off.
    if (s.rlogin.empty() && s.telnet.empty()) {
        Endpoint e;
        parse_endpoint("127.0.0.1:" + std::to_string(default_rlogin_port), e);
        s.rlogin.push_back(e);
    }
    if (s.door_dir.empty()) {
        error = "no door directory (--door-dir DIR: one that acdoor-init made)";
        return false;
    }
    // Checked here so that a wrong directory ends the start with a clear message. access tests
    // with the real user id of the process.
    if (access((s.door_dir + "/ac.idx").c_str(), R_OK) != 0) {
        error = s.door_dir + " is no door directory with its ac.idx (acdoor-init makes one)";
        return false;
    }
    // Filled in before the check below, so the default beside the server has to be executable just
    // as a given path has.
    if (s.door.empty()) s.door = program_dir + "/acdoor";
    if (access(s.door.c_str(), X_OK) != 0) {
        error = s.door + ": no door program to run (--door PATH)";
        return false;
    }
    if (s.node_dir.empty()) s.node_dir = default_node_dir();
    // Built from `door_dir`, so it has to follow the check that one is set. The "%n" is stored as
    // it stands, not replaced here.
    if (s.caller_log.empty()) s.caller_log = s.door_dir + "/logs/caller%n.log";
    return true;
}

}  // namespace server
