// The door server's poll loop, its connections, its pool and its children.
//
// A connection goes through these steps: from a balancer the settings trust, its PROXY header
// first (its caller's address then stands for the connection's); the per-address limit; on the
// RLogin port the handshake, then the peer by its address and its secret; a free node. Then
// the call is an acdoor process of its own with the connection as its descriptor 3 and a
// DOOR32.SYS in the node's directory. A refused connection gets one line and is closed once the
// far end has read it (or after a short wait); it starts nothing.
//
// Sections: log / listening / nodes and calls / connections / signals and the loop / status.
#include "server/door_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "pc/terminal_types.h"
#include "server/handshake.h"

extern char** environ;

namespace server {

namespace {

using clock_type = std::chrono::steady_clock;
constexpr auto handshake_limit = std::chrono::seconds(10);
constexpr auto stop_limit = std::chrono::seconds(10);
constexpr auto refusal_linger = std::chrono::seconds(2);
constexpr auto accept_pause = std::chrono::milliseconds(200);
constexpr const char* busy_line = "All nodes are busy, try again later\r\n";

// --- Log ----------------------------------------------------------------------------------------

int log_fd = 2;

std::string utc_time(time_t t) {
    struct tm tm {};
    gmtime_r(&t, &tm);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

void log_line(const std::string& text) {
    std::string line = utc_time(time(nullptr)) + " " + text + "\n";
    ssize_t ignored = write(log_fd, line.data(), line.size());
    (void)ignored;
}

// A text from outside as the log shows it: quoted, without control bytes.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E || c == '"' || c == '\\') {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool open_log(const std::string& path, std::string& error) {
    if (path.empty()) {
        if (log_fd != 2) close(log_fd);
        log_fd = 2;
        return true;
    }
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (log_fd != 2) close(log_fd);
    log_fd = fd;
    return true;
}

std::string address_text(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (a.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
    } else if (a.ss_family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6&>(a).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a6)) {
            inet_ntop(AF_INET, a6.s6_addr + 12, text, sizeof text);
        } else {
            inet_ntop(AF_INET6, &a6, text, sizeof text);
        }
    }
    return text;
}

int bound_port(int fd) {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    return ntohs(a.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(a).sin_port
                                        : reinterpret_cast<sockaddr_in6&>(a).sin6_port);
}

// --- Listening ----------------------------------------------------------------------------------

struct Listener {
    int fd = -1;
    bool telnet = false;
    std::string text;  // the address and the port bound (port 0 asks for any)
};

bool listen_on(const Endpoint& e, bool telnet, Listener& out, std::string& error) {
    int fd = socket(e.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = e.text + ": " + std::strerror(errno);
        return false;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (e.address.ss_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&e.address), e.length) != 0 || listen(fd, 256) != 0) {
        error = e.text + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    out.fd = fd;
    out.telnet = telnet;
    std::string host = e.text.substr(0, e.text.rfind(':'));
    out.text = host + ":" + std::to_string(bound_port(fd));
    return true;
}

// --- Nodes and calls ----------------------------------------------------------------------------

struct Node {
    pid_t pid = 0;  // 0: free
    std::string peer, caller, address, terminal;
    time_t started = 0;
    clock_type::time_point since;
    bool hung_up = false;  // the server sent the hang-up (it is stopping)
    bool killed = false;
};

// A connection before its call, or a refused one that lingers until its line is read.
struct Connection {
    int fd = -1;
    bool telnet = false;
    sockaddr_storage from{};
    std::string address;
    bool via_proxy = false;     // from a trusted balancer: its header comes first
    bool counted = false;       // counted against its address's limit
    bool refused = false;       // its line sent, waiting for the far end to close
    std::string bytes;          // what the current step has read so far
    clock_type::time_point deadline;
};

struct State {
    Origin origin;
    Settings settings;
    std::vector<Listener> listeners;
    std::vector<Node> nodes;  // nodes[0] is node 1
    std::vector<std::unique_ptr<Connection>> connections;
    std::map<std::string, int> per_address;
    int lock_fd = -1;
    int signal_fd = -1;
    bool stopping = false;
    clock_type::time_point stop_deadline;
    clock_type::time_point accept_resumes;
    time_t started = 0;
};

std::string node_path(const State& s, int node) { return s.settings.node_dir + "/node" + std::to_string(node); }

void write_status(const State& s) {
    std::ostringstream out;
    int busy = 0;
    for (const Node& n : s.nodes) busy += n.pid != 0;
    out << "acdoor-server " << ACDOOR_VERSION << ", process " << getpid() << ", running since "
        << utc_time(s.started) << (s.stopping ? ", stopping" : "") << "\n";
    for (const Listener& l : s.listeners) out << "listening: " << (l.telnet ? "telnet " : "rlogin ") << l.text << "\n";
    out << "nodes: " << busy << " busy of " << s.settings.nodes << "\n";
    for (size_t i = 0; i < s.nodes.size(); ++i) {
        const Node& n = s.nodes[i];
        if (int(i) >= s.settings.nodes && n.pid == 0) continue;
        out << "node " << i + 1;
        if (n.pid == 0) {
            out << " free\n";
            continue;
        }
        out << " busy since " << utc_time(n.started) << " peer=" << n.peer << " from=" << n.address
            << " caller=" << quoted(n.caller) << " terminal=" << quoted(n.terminal) << " pid=" << n.pid << "\n";
    }
    std::string path = s.settings.node_dir + "/status", temp = path + ".new";
    {
        std::ofstream file(temp, std::ios::trunc);
        file << out.str();
        if (!file) return;
    }
    rename(temp.c_str(), path.c_str());
}

std::string with_node(std::string pattern, int node) {
    for (size_t at = pattern.find("%n"); at != std::string::npos; at = pattern.find("%n", at + 1))
        pattern.replace(at, 2, std::to_string(node));
    return pattern;
}

// The door's environment: the server's own, with the caller's line, the headless console, the
// node's drive and its caller log set for this call. The door takes paths of 64 characters at
// most: the drop file is named on drive Z (the node's directory) and the caller log on drive Y
// (its directory), whatever the length of the host's paths.
std::vector<std::string> door_environment(const State& s, int node, const std::string& line) {
    static const char* const own[] = {"MOS_COM1=", "MOS_CONSOLE=", "MOS_DRIVE_Z=", "MOS_DRIVE_Y=",
                                      "ACDOOR_CALLER_LOG=", "MOS_CONSOLE_LOG="};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const char* o : own) replaced |= strncmp(*e, o, strlen(o)) == 0;
        if (!replaced) env.emplace_back(*e);
    }
    env.push_back("MOS_COM1=" + line);
    env.push_back("MOS_CONSOLE=none");
    env.push_back("MOS_DRIVE_Z=" + node_path(s, node));
    std::string log = with_node(s.settings.caller_log, node);
    size_t slash = log.rfind('/');
    if (slash == std::string::npos) {
        env.push_back("ACDOOR_CALLER_LOG=" + log);
    } else {
        env.push_back("MOS_DRIVE_Y=" + (slash == 0 ? std::string("/") : log.substr(0, slash)));
        env.push_back("ACDOOR_CALLER_LOG=Y:\\" + log.substr(slash + 1));
    }
    return env;
}

// DOOR32.SYS: comm type 2 (telnet) on handle 3, 38400 bps, the server's name, user 1, the caller
// as name and alias, security 10, the minutes, ANSI, the node.
bool write_drop_file(const State& s, int node, const std::string& caller, std::string& error) {
    std::string dir = node_path(s, node);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    std::string text = "2\r\n3\r\n38400\r\nacdoor-server " ACDOOR_VERSION "\r\n1\r\n" + caller + "\r\n" + caller +
                       "\r\n10\r\n" + std::to_string(s.settings.minutes) + "\r\n1\r\n" + std::to_string(node) +
                       "\r\n";
    std::ofstream file(dir + "/DOOR32.SYS", std::ios::trunc | std::ios::binary);
    file << text;
    if (!file.flush()) {
        error = dir + "/DOOR32.SYS: cannot be written";
        return false;
    }
    return true;
}

void count_address(State& s, Connection& c) {
    if (c.counted) return;
    c.counted = true;
    ++s.per_address[c.address];
}

void uncount_address(State& s, const std::string& address) {
    auto it = s.per_address.find(address);
    if (it != s.per_address.end() && --it->second <= 0) s.per_address.erase(it);
}

// Starts the call on a free node: the door as a child with the connection as descriptor 3.
// False when no node is free or the door cannot start (the connection stays the caller's).
bool start_call(State& s, Connection& c, const std::string& peer, const std::string& caller,
                const std::string& terminal, const std::string& line, std::string& problem) {
    int node = 0;
    for (int i = 0; i < s.settings.nodes; ++i) {
        if (size_t(i) >= s.nodes.size()) s.nodes.resize(i + 1);
        if (s.nodes[i].pid == 0) {
            node = i + 1;
            break;
        }
    }
    if (node == 0) {
        problem = "all nodes busy";
        return false;
    }
    std::string caller_in_file = caller.empty() ? "Guest Caller" : caller;
    if (!write_drop_file(s, node, caller_in_file, problem)) return false;
    std::vector<std::string> env = door_environment(s, node, line);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string door = s.settings.door, settings_file = "acdoor.cfg", drop = "Z:\\DOOR32.SYS";
    char* argv[] = {door.data(), settings_file.data(), drop.data(), nullptr};
    std::string door_log = node_path(s, node) + "/door.log";
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    int err_fd = open(door_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (null_fd < 0 || err_fd < 0) {
        problem = door_log + ": " + std::strerror(errno);
        if (null_fd >= 0) close(null_fd);
        if (err_fd >= 0) close(err_fd);
        return false;
    }
    pid_t server_pid = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The child: its own session, the server's signals back to their defaults, the hang-up
        // when the server dies, the descriptors in place, the door directory, the door.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        setsid();
        prctl(PR_SET_PDEATHSIG, SIGHUP);
        if (getppid() != server_pid) _exit(127);
        int line_fd = fcntl(c.fd, F_DUPFD_CLOEXEC, 10);
        int in = fcntl(null_fd, F_DUPFD_CLOEXEC, 10), err = fcntl(err_fd, F_DUPFD_CLOEXEC, 10);
        if (line_fd < 0 || in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(in, 1) < 0 || dup2(err, 2) < 0 ||
            dup2(line_fd, 3) < 0)
            _exit(127);
        fcntl(3, F_SETFL, fcntl(3, F_GETFL) & ~O_NONBLOCK);
        if (chdir(s.settings.door_dir.c_str()) != 0) {
            dprintf(2, "acdoor-server: %s: %s\n", s.settings.door_dir.c_str(), strerror(errno));
            _exit(127);
        }
        execve(argv[0], argv, envp.data());
        dprintf(2, "acdoor-server: %s: %s\n", argv[0], strerror(errno));
        _exit(127);
    }
    close(null_fd);
    close(err_fd);
    if (pid < 0) {
        problem = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    Node& n = s.nodes[node - 1];
    n = {};
    n.pid = pid;
    n.peer = peer;
    n.caller = caller_in_file;
    n.address = c.address;
    n.terminal = terminal;
    n.started = time(nullptr);
    n.since = clock_type::now();
    write_status(s);
    return true;
}

void call_ended(State& s, pid_t pid, int status) {
    for (size_t i = 0; i < s.nodes.size(); ++i) {
        Node& n = s.nodes[i];
        if (n.pid != pid) continue;
        std::string end = WIFEXITED(status)     ? "door exit " + std::to_string(WEXITSTATUS(status))
                          : WIFSIGNALED(status) ? "door signal " + std::to_string(WTERMSIG(status))
                                                : "door gone";
        if (n.killed) {
            end = "killed after the hang-up went unanswered (" + end + ")";
        } else if (n.hung_up) {
            end = "hung up by the server (" + end + ")";
        }
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_type::now() - n.since).count();
        log_line("call node=" + std::to_string(i + 1) + " peer=" + n.peer + " from=" + n.address +
                 " caller=" + quoted(n.caller) + " terminal=" + quoted(n.terminal) + " duration=" +
                 std::to_string(seconds) + "s end=" + quoted(end));
        uncount_address(s, n.address);
        n = {};
        write_status(s);
        return;
    }
}

// --- Connections --------------------------------------------------------------------------------

void send_line(int fd, const std::string& text) {
    ssize_t ignored = send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
}

// Refuses the connection: one line to the far end, one to the log; the connection lingers until
// the far end closes, so that the line is not lost to a reset.
void refuse(State& s, Connection& c, const std::string& reason, const std::string& line) {
    log_line("refused from=" + c.address + " port=" + (c.telnet ? "telnet" : "rlogin") + " reason=" + quoted(reason));
    if (!line.empty()) send_line(c.fd, line);
    shutdown(c.fd, SHUT_WR);
    if (c.counted) uncount_address(s, c.address);
    c.counted = false;
    c.refused = true;
    c.deadline = clock_type::now() + refusal_linger;
}

bool trusted_proxy(const State& s, const sockaddr_storage& a) {
    for (const AddressRange& r : s.settings.proxies)
        if (r.contains(a)) return true;
    return false;
}

bool listed_address(const State& s, const sockaddr_storage& a) {
    for (const Peer& p : s.settings.peers)
        for (const AddressRange& r : p.from)
            if (r.contains(a)) return true;
    return false;
}

// The call of a connection whose caller is known; the connection is the door's from here on.
void begin_call(State& s, Connection& c, const std::string& peer, const std::string& caller,
                const std::string& terminal, const std::string& line) {
    std::string problem;
    if (start_call(s, c, peer, caller, terminal, line, problem)) {
        close(c.fd);
        c.fd = -1;
        c.counted = false;  // the node holds the count until the door ends
        return;
    }
    refuse(s, c, problem + (peer.empty() ? "" : " (peer " + peer + ")"),
           problem == "all nodes busy" ? busy_line : "The door cannot start now, try again later\r\n");
}

// The connection's address is known (its own, or its balancer's word for it).
void admit(State& s, Connection& c) {
    auto held = s.per_address.find(c.address);
    if (held != s.per_address.end() && held->second >= s.settings.per_address) {
        refuse(s, c, "more than " + std::to_string(s.settings.per_address) + " connections from one address",
               "Too many connections from your address, try again later\r\n");
        return;
    }
    count_address(s, c);
    c.bytes.clear();
    c.deadline = clock_type::now() + handshake_limit;
    if (c.telnet) {
        begin_call(s, c, "telnet", "", "", "fd:3,telnet");
        return;
    }
    // On the RLogin port the peer is judged once its handshake is whole: a connection that goes
    // before that without a byte (a balancer's health check, a port probe) is no call and no
    // refusal.
}

// The RLogin handshake is whole: the peer by its address and secret, then the call.
void handshake_done(State& s, Connection& c, const RloginHandshake& h) {
    const Peer* peer = nullptr;
    std::string caller;
    for (const Peer& p : s.settings.peers) {
        bool from_here = false;
        for (const AddressRange& r : p.from) from_here |= r.contains(c.from);
        if (!from_here) continue;
        if (same_secret(h.server_user, p.secret)) {
            peer = &p;
            caller = h.client_user;
            break;
        }
        if (same_secret(h.client_user, p.secret)) {  // the password-first order
            peer = &p;
            caller = h.server_user;
            break;
        }
    }
    if (!peer && !listed_address(s, c.from)) {
        refuse(s, c, "not a listed peer", "This door server takes callers only from the BBSes it lists\r\n");
        return;
    }
    if (!peer) {
        refuse(s, c, "wrong secret", "The BBS's secret is not this door server's, access refused\r\n");
        return;
    }
    caller = clean_name(caller);
    if (caller.empty()) {
        refuse(s, c, "no caller name (peer " + peer->name + ")", "No caller name came with the call\r\n");
        return;
    }
    std::string type = clean_name(terminal_type(h.terminal));
    // The NUL of an accepted handshake, then the urgent 0x80 that asks the client for its window
    // size: the door's line takes the window-size messages out of the caller's bytes.
    send_line(c.fd, std::string(1, '\0'));
    ssize_t ignored = send(c.fd, "\x80", 1, MSG_OOB | MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
    std::string line = std::string("fd:3,rlogin,") + (pc::unicode_terminal(type) ? "utf8" : "cp437");
    begin_call(s, c, peer->name, caller, type.empty() ? "-" : type, line);
}

// Bytes have come on a connection before its call.
void readable(State& s, Connection& c) {
    char buffer[2048];
    if (c.refused) {
        ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            close(c.fd);
            c.fd = -1;
        }
        return;
    }
    ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        // A connection that goes before it sent a byte of its step (a balancer's health check, a
        // port probe) was never a call: only one that went halfway is logged.
        if (!c.bytes.empty())
            log_line("closed from=" + c.address + " port=" + (c.telnet ? "telnet" : "rlogin") +
                     " reason=\"gone halfway through its " + (c.via_proxy ? "PROXY header" : "handshake") + "\"");
        if (c.counted) uncount_address(s, c.address);
        c.counted = false;
        close(c.fd);
        c.fd = -1;
        return;
    }
    std::string seen = c.bytes + std::string(buffer, size_t(n));
    // Takes the bytes of this step off the socket: all that was seen, or up to the step's end,
    // leaving what follows for the door.
    auto take = [&](size_t upto) {
        size_t count = upto - c.bytes.size();
        ssize_t ignored = recv(c.fd, buffer, count, MSG_DONTWAIT);
        (void)ignored;
    };
    // A header not yet whole: what came is taken off the socket and kept until the rest comes.
    auto wait_for_rest = [&](const Scan& scan) {
        if (scan.state != Scan::more) return false;
        take(seen.size());
        c.bytes = seen;
        return true;
    };
    // A whole header: its bytes off the socket, and no more of them kept; what follows stays there.
    auto consume = [&](const Scan& scan) {
        take(scan.length);
        c.bytes.clear();
    };
    if (c.via_proxy) {
        ProxySource source;
        Scan scan = scan_proxy(seen, source);
        if (scan.state == Scan::bad) {
            refuse(s, c, "malformed PROXY header: " + scan.problem, "Refused: a malformed PROXY header\r\n");
            return;
        }
        if (wait_for_rest(scan)) return;
        consume(scan);
        c.via_proxy = false;
        if (source.local) {
            // The balancer's own connection, its health check: on the telnet port it would start a
            // guest's door, so it ends here; on the RLogin port a handshake may still follow.
            if (c.telnet) {
                close(c.fd);
                c.fd = -1;
                return;
            }
        } else {
            c.from = source.address;
            c.address = address_text(source.address);
        }
        admit(s, c);
        return;
    }
    if (seen[0] != '\0' && looks_like_proxy(seen)) {
        refuse(s, c, "PROXY header from an untrusted address", "Refused: a PROXY header from an untrusted address\r\n");
        return;
    }
    RloginHandshake h;
    Scan scan = scan_rlogin(seen, h);
    if (scan.state == Scan::bad) {
        refuse(s, c, scan.problem, "Refused: not an RLogin handshake\r\n");
        return;
    }
    if (wait_for_rest(scan)) return;
    consume(scan);
    handshake_done(s, c, h);
}

void accept_on(State& s, const Listener& l) {
    for (int i = 0; i < 64; ++i) {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        int fd = accept4(l.fd, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                log_line(std::string("accept: ") + std::strerror(errno) + " (accepting again shortly)");
                s.accept_resumes = clock_type::now() + accept_pause;
            }
            return;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->telnet = l.telnet;
        c->from = from;
        c->address = address_text(from);
        c->deadline = clock_type::now() + handshake_limit;
        c->via_proxy = trusted_proxy(s, from);
        if (!c->via_proxy) admit(s, *c);
        if (c->fd >= 0) s.connections.push_back(std::move(c));
    }
}

void expire(State& s, clock_type::time_point now) {
    for (auto& c : s.connections) {
        if (c->fd < 0 || now < c->deadline) continue;
        if (!c->refused) {
            log_line("refused from=" + c->address + " port=" + (c->telnet ? "telnet" : "rlogin") +
                     " reason=" + quoted(c->via_proxy ? "no PROXY header within 10 s" : "no handshake within 10 s"));
            if (c->counted) uncount_address(s, c->address);
        }
        close(c->fd);
        c->fd = -1;
    }
}

void drop_closed(State& s) {
    std::erase_if(s.connections, [](const std::unique_ptr<Connection>& c) { return c->fd < 0; });
}

// --- Signals and the loop -----------------------------------------------------------------------

void reload(State& s) {
    Settings fresh;
    std::string error, warning;
    if (!gather_settings(s.origin, fresh, error, warning)) {
        log_line("settings not read again: " + error + " (the earlier ones stay)");
        return;
    }
    if (!warning.empty()) log_line("warning: " + warning);
    // What is bound and held stays as it is until a restart.
    fresh.rlogin = s.settings.rlogin;
    fresh.telnet = s.settings.telnet;
    fresh.node_dir = s.settings.node_dir;
    // The log is opened anew: one that was rotated away is made again.
    if (!open_log(fresh.log, error)) {
        log_line("log not reopened: " + error + " (the earlier one stays)");
        fresh.log = s.settings.log;
    }
    s.settings = fresh;
    log_line("settings read again: " + std::to_string(s.settings.peers.size()) + " peers, " +
             std::to_string(s.settings.nodes) + " nodes; the calls go on");
    write_status(s);
}

void begin_stop(State& s) {
    if (s.stopping) return;
    s.stopping = true;
    s.stop_deadline = clock_type::now() + stop_limit;
    for (Listener& l : s.listeners) close(l.fd);
    s.listeners.clear();
    for (auto& c : s.connections) {
        close(c->fd);
        c->fd = -1;
    }
    int calls = 0;
    for (Node& n : s.nodes) {
        if (n.pid == 0) continue;
        kill(n.pid, SIGHUP);
        n.hung_up = true;
        ++calls;
    }
    log_line("stopping: no new calls; " + std::to_string(calls) + " calls hung up");
    write_status(s);
}

void signals(State& s) {
    signalfd_siginfo info{};
    while (read(s.signal_fd, &info, sizeof info) == sizeof info) {
        if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) begin_stop(s);
        if (info.ssi_signo == SIGHUP && !s.stopping) reload(s);
    }
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) call_ended(s, pid, status);
}

int busy_nodes(const State& s) {
    int busy = 0;
    for (const Node& n : s.nodes) busy += n.pid != 0;
    return busy;
}

int loop(State& s) {
    for (;;) {
        auto now = clock_type::now();
        if (s.stopping) {
            if (busy_nodes(s) == 0) break;
            if (now >= s.stop_deadline) {
                for (Node& n : s.nodes) {
                    if (n.pid != 0 && !n.killed) {
                        kill(n.pid, SIGKILL);
                        n.killed = true;
                    }
                }
            }
        }
        expire(s, now);
        drop_closed(s);
        std::vector<pollfd> fds;
        fds.push_back({s.signal_fd, POLLIN, 0});
        bool accepting = now >= s.accept_resumes;
        if (accepting)
            for (const Listener& l : s.listeners) fds.push_back({l.fd, POLLIN, 0});
        size_t first_connection = fds.size();
        for (auto& c : s.connections) fds.push_back({c->fd, POLLIN, 0});
        auto next = now + std::chrono::seconds(60);
        for (auto& c : s.connections) next = std::min(next, c->deadline);
        if (s.stopping) next = std::min(next, s.stop_deadline);
        if (!accepting) next = std::min(next, s.accept_resumes);
        auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        int ready = poll(fds.data(), fds.size(), int(std::max<long long>(wait_ms, 0)));
        if (ready < 0 && errno != EINTR) {
            log_line(std::string("poll: ") + std::strerror(errno));
            return exit_failed;
        }
        if (ready <= 0) continue;
        if (fds[0].revents) signals(s);
        if (accepting) {
            for (size_t i = 0; i < s.listeners.size() && i + 1 < fds.size(); ++i)
                if (fds[i + 1].revents & POLLIN) accept_on(s, s.listeners[i]);
        }
        // Connections accepted just now are after those polled; only the polled ones are read.
        size_t polled = fds.size() - first_connection;
        for (size_t i = 0; i < polled && i < s.connections.size(); ++i) {
            Connection& c = *s.connections[i];
            if (c.fd >= 0 && c.fd == fds[first_connection + i].fd && fds[first_connection + i].revents)
                readable(s, c);
        }
    }
    log_line("stopped: every call has ended");
    return exit_done;
}

}  // namespace

// --- Settings, the run, the status --------------------------------------------------------------

bool gather_settings(const Origin& origin, Settings& out, std::string& error, std::string& warning) {
    out = {};
    if (!origin.config.empty() && !read_config(origin.config, out, error, warning)) return false;
    for (const auto& [name, value] : origin.command_line)
        if (!apply_setting(out, name, value, error)) return false;
    return complete_settings(out, origin.program_dir, error);
}

int run_server(const Origin& origin, Settings settings, const std::string& warning) {
    State s;
    s.origin = origin;
    s.settings = std::move(settings);
    s.started = time(nullptr);
    // Descriptors 0 to 2 are there, so that no connection is ever one of them.
    for (int fd = open("/dev/null", O_RDWR); fd >= 0 && fd <= 2; fd = open("/dev/null", O_RDWR)) {
    }
    std::string error;
    if (!open_log(s.settings.log, error)) {
        fprintf(stderr, "acdoor-server: %s\n", error.c_str());
        return exit_failed;
    }
    if (!warning.empty()) log_line("warning: " + warning);
    if (mkdir(s.settings.node_dir.c_str(), 0700) != 0 && errno != EEXIST) {
        log_line("cannot start: " + s.settings.node_dir + ": " + std::strerror(errno));
        return exit_failed;
    }
    std::string lock = s.settings.node_dir + "/lock";
    s.lock_fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (s.lock_fd < 0 || flock(s.lock_fd, LOCK_EX | LOCK_NB) != 0) {
        log_line("cannot start: " + (s.lock_fd < 0 ? lock + ": " + std::strerror(errno)
                                                   : "another acdoor-server runs on " + s.settings.node_dir));
        return exit_failed;
    }
    for (const Endpoint& e : s.settings.rlogin) {
        Listener l;
        if (!listen_on(e, false, l, error)) {
            log_line("cannot start: rlogin " + error);
            return exit_failed;
        }
        s.listeners.push_back(l);
    }
    for (const Endpoint& e : s.settings.telnet) {
        Listener l;
        if (!listen_on(e, true, l, error)) {
            log_line("cannot start: telnet " + error);
            return exit_failed;
        }
        s.listeners.push_back(l);
    }
    sigset_t mask;
    sigemptyset(&mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&mask, sig);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    signal(SIGPIPE, SIG_IGN);
    s.signal_fd = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    s.nodes.resize(s.settings.nodes);
    std::string where;
    for (const Listener& l : s.listeners) where += std::string(where.empty() ? "" : ", ") + (l.telnet ? "telnet " : "rlogin ") + l.text;
    std::string log_dir = s.settings.caller_log.substr(0, s.settings.caller_log.rfind('/') + 1);
    struct stat st {};
    if (!log_dir.empty() && log_dir.find("%n") == std::string::npos && stat(log_dir.c_str(), &st) != 0)
        log_line("warning: no directory " + log_dir + " for the caller log: the calls run without one");
    log_line("started: " + where + "; " + std::to_string(s.settings.nodes) + " nodes, " +
             std::to_string(s.settings.peers.size()) + " peers, door directory " + s.settings.door_dir);
    write_status(s);
    int code = loop(s);
    write_status(s);
    return code;
}

int show_status(const std::string& node_dir) {
    std::string lock = node_dir + "/lock";
    int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_SH | LOCK_NB) == 0) {
        fprintf(stderr, "acdoor-server: no server runs on %s\n", node_dir.c_str());
        return exit_failed;
    }
    close(fd);
    std::ifstream in(node_dir + "/status");
    std::string line;
    while (std::getline(in, line)) printf("%s\n", line.c_str());
    return exit_done;
}

}  // namespace server
