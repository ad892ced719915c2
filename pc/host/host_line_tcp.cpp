// TCP line back-ends: tcp-listen waits for one caller before the program starts, tcp connects out.
// Both use TCP_NODELAY, so a coalesced echo leaves at once instead of waiting on Nagle.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/host/host_line_stream.h"
#include "pc/host/host_runtime.h"

namespace pc::host {

namespace {

// "[ADDR:]PORT", "HOST:PORT", "[::1]:PORT": the host part (without brackets) and the port text.
void split_host_port(const std::string& where, std::string& host, std::string& port) {
    // Splitting at the last colon lets an IPv6 host keep its own: "[::1]:2323" gives host "[::1]"
    // and port "2323", and the brackets come off below because getaddrinfo wants a bare "::1". A
    // lone "2323" or ":2323" leaves the host empty, which the two openers treat differently.
    size_t colon = where.rfind(':');
    if (colon == std::string::npos) {
        host.clear();
        port = where;
        return;
    }
    host = where.substr(0, colon);
    port = where.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
}

void no_delay(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void tell_sysop(const StreamLine& s, const std::string& text, bool now) {
    if (s.hooks.notice) s.hooks.notice(text, now);
}

// The result is a list that the caller must release with freeaddrinfo; on nullptr `error` is
// already filled in. AI_NUMERICSERV makes a service name such as "telnet" fail here instead of
// being looked up as a port.
addrinfo* resolve(const std::string& host, const std::string& port, bool passive, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE | AI_NUMERICSERV : AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        error = "cannot resolve " + host + " port " + port + ": " + ::gai_strerror(rc);
        return nullptr;
    }
    return found;
}

}  // namespace

bool open_tcp_listen(const std::string& where, int index, StreamLine& s, std::string& error) {
    std::string host, port;
    split_host_port(where, host, port);
    if (host.empty()) host = "127.0.0.1";
    addrinfo* found = resolve(host, port, true, error);
    if (!found) return false;
    int listener = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, 0);
    int on = 1;
    // Lets a restart bind the port again while connections of the previous run still linger in
    // TIME_WAIT.
    if (listener >= 0) ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The tests stop at the first failure, so errno still belongs to that call, and the message is
    // built before close can change it.
    if (listener < 0 || ::bind(listener, found->ai_addr, found->ai_addrlen) != 0 || ::listen(listener, 1) != 0) {
        error = "cannot listen on " + host + " port " + port + ": " + std::strerror(errno);
        if (listener >= 0) ::close(listener);
        ::freeaddrinfo(found);
        return false;
    }
    ::freeaddrinfo(found);

    // With port 0 the kernel picks a free port, so the number shown to the sysop is read back from
    // the bound socket, not taken from the option text.
    sockaddr_storage bound{};
    socklen_t bound_length = sizeof bound;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &bound_length);
    unsigned actual_port = bound.ss_family == AF_INET6
                               ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                               : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    tell_sysop(s, "COM" + std::to_string(index + 1) + " waits for a caller on " + host + " port " +
                      std::to_string(actual_port) + " ...\r\n",
               true);  // the sysop sees it now, not when the program first waits

    // A hang-up signal while waiting ends the wait: the program then starts without carrier.
    int caller = -1;
    while (caller < 0 && !hangup_flag()) {
        pollfd p{listener, POLLIN, 0};
        // poll is not restarted after a signal, even under SA_RESTART, so a hang-up is noticed at
        // once; one that lands just before poll is noticed within the 500 ms.
        if (::poll(&p, 1, 500) <= 0) {  // a time-out, or a signal (SIGWINCH: a resize)
            if (s.hooks.waiting) s.hooks.waiting();
            continue;
        }
        // A failed accept leaves -1 and the wait simply goes on.
        caller = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ::close(listener);
    // Only the hang-up flag ends the loop without a caller; a caller already accepted is kept even
    // if the flag has risen since.
    if (caller < 0) {
        error = "no caller came before the hang-up signal";
        return false;
    }
    no_delay(caller);
    s.kind = LineKind::socket;
    s.closes_for_good = true;
    s.in_fd = s.out_fd = caller;
    tell_sysop(s, "COM" + std::to_string(index + 1) + ": caller connected\r\n", false);
    return true;
}

bool open_tcp_connect(const std::string& where, StreamLine& s, std::string& error) {
    std::string host, port;
    split_host_port(where, host, port);
    if (host.empty()) {
        error = "tcp: needs HOST:PORT";
        return false;
    }
    addrinfo* found = resolve(host, port, false, error);
    if (!found) return false;
    int fd = -1;
    // Addresses are tried in the resolver's order until one connects. A failed try leaves its text
    // in `error` even if a later one succeeds, so only the return value tells the outcome.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = "cannot connect to " + host + " port " + port + ": " + std::strerror(errno);
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) return false;
    no_delay(fd);
    s.kind = LineKind::socket;
    s.closes_for_good = true;
    // One socket serves both directions, so both fields hold the same descriptor.
    s.in_fd = s.out_fd = fd;
    return true;
}

}  // namespace pc::host
