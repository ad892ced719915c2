// The TCP side of the serial benchmarks: a receiver that drains one connection on 127.0.0.1 and a
// reference writer that sends the same bytes in 4 KiB writes, so that both rates are measured by
// the same receiving code; and a scripted telnet caller that times one stretch of the door's
// output.
//   socket_rate reference N   N bytes in 4 KiB writes from a second process through a socket
//   socket_rate receive PORT N   connects to PORT (retrying for 10 s), drains N bytes
// Both print one line "BYTES SECONDS" (time from the first byte to the end of the connection)
// and check every byte against the text serial_demo's send mode writes: lines of 253 characters
// '!' + i % 90 and CR LF, the last one cut at N.
//   socket_rate caller PORT STEP...   a telnet caller of the door (see caller() below); prints
//                                      "BYTES SECONDS COUNT" for its timed step.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<char> expected_bytes(size_t total) {
    std::string piece;
    for (int i = 0; i < 253; ++i) piece.push_back(char('!' + i % 90));
    piece += "\r\n";
    std::vector<char> bytes(total);
    for (size_t at = 0; at < total; at += piece.size())
        std::memcpy(bytes.data() + at, piece.data(), std::min(piece.size(), total - at));
    return bytes;
}

double now_s() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::exit(2);
}

// Reads the connection to its end; prints the count and the time since its first byte.
int drain(int fd, const std::vector<char>& expected) {
    static char buffer[1 << 16];
    size_t got = 0;
    double start = 0;
    bool same = true;
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("recv");
        if (n == 0) break;
        if (got == 0) start = now_s();
        if (same && (got + size_t(n) > expected.size() ||
                     std::memcmp(buffer, expected.data() + got, size_t(n)) != 0))
            same = false;
        got += size_t(n);
    }
    double seconds = now_s() - start;
    std::printf("%zu %.6f\n", got, seconds);
    if (!same || got != expected.size()) {
        std::fprintf(stderr, "socket_rate: %zu bytes received, %zu expected, %s\n", got,
                     expected.size(), same ? "same so far" : "different bytes");
        return 1;
    }
    return 0;
}

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int reference(size_t total) {
    std::vector<char> expected = expected_bytes(total);
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t length = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        fail("listen");
    pid_t child = ::fork();
    if (child < 0) fail("fork");
    if (child == 0) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // as the door's line has it
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("connect");
        for (size_t sent = 0; sent < total;) {
            size_t n = std::min<size_t>(4096, total - sent);
            ssize_t w = ::send(fd, expected.data() + sent, n, MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) fail("send");
            sent += size_t(w);
        }
        ::close(fd);
        std::_Exit(0);
    }
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) fail("accept");
    int status = drain(fd, expected);
    ::close(fd);
    int child_status = 0;
    ::waitpid(child, &child_status, 0);
    return status != 0 || child_status != 0;
}

int receive(uint16_t port, size_t total) {
    std::vector<char> expected = expected_bytes(total);
    sockaddr_in a = loopback(port);
    double deadline = now_s() + 10;
    for (;;) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) fail("socket");
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            int status = drain(fd, expected);
            ::close(fd);
            return status;
        }
        ::close(fd);
        if (now_s() > deadline) fail("connect");
        ::usleep(20000);
    }
}

// --- The telnet caller -------------------------------------------------------------------------
//
// socket_rate caller PORT STEP...   where a STEP is one of
//   wait TEXT SEND       reads until TEXT has come (since the previous step), then sends SEND
//   timed TEXT SEND END  the same, then times from the send until END has come, answering the
//                        more prompt on the way
//   more PROMPT REPLY    timed steps answer PROMPT with REPLY whenever it comes
//   count TEXT           the timed step also counts the TEXTs it receives
// then reads until the door closes the connection. Texts take \r, \n and \xHH. Bytes are counted
// as they come off the socket (telnet commands included); matching looks at the same bytes, which
// is safe for texts without IAC. Negotiation is answered as a BBS terminal does: character mode,
// binary both ways, a window of 80x25, terminal type "ansi". Every wait is bounded: 30 s for a
// step, 120 s for the timed one, 30 s for the end.

std::string unescaped(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p != '\\' || p[1] == 0) {
            out.push_back(*p);
            continue;
        }
        ++p;
        if (*p == 'r')
            out.push_back('\r');
        else if (*p == 'n')
            out.push_back('\n');
        else if (*p == 'x' && p[1] && p[2]) {
            out.push_back(char(std::strtoul(std::string(p + 1, 2).c_str(), nullptr, 16)));
            p += 2;
        } else
            out.push_back(*p);
    }
    return out;
}

// Finds a text in a byte stream that arrives in pieces: each match is counted once, also one that
// straddles two pieces.
struct Watch {
    std::string text;
    std::string tail;  // the last text.size() - 1 bytes seen
    size_t found = 0;  // matches so far

    // Counts the matches that end inside `piece`; returns the offset in `piece` just after the
    // first of them, or npos.
    size_t take(const char* piece, size_t n) {
        if (text.empty()) return std::string::npos;
        const size_t k = text.size();
        size_t first = std::string::npos;
        // Across the boundary: the tail and fewer than k bytes of the piece, so every match found
        // here starts in the tail and ends in the piece.
        if (!tail.empty()) {
            std::string joined = tail;
            joined.append(piece, std::min(n, k - 1));
            for (size_t at = joined.find(text); at != std::string::npos;
                 at = joined.find(text, at + 1)) {
                ++found;
                if (first == std::string::npos) first = at + k - tail.size();
            }
        }
        // Inside the piece.
        for (const char* from = piece; size_t(piece + n - from) >= k;) {
            const char* hit =
                static_cast<const char*>(::memmem(from, size_t(piece + n - from), text.data(), k));
            if (!hit) break;
            ++found;
            if (first == std::string::npos) first = size_t(hit - piece) + k;
            from = hit + 1;
        }
        if (n >= k - 1) {
            tail.assign(piece + n - (k - 1), k - 1);
        } else {
            tail.append(piece, n);
            if (tail.size() > k - 1) tail.erase(0, tail.size() - (k - 1));
        }
        return first;
    }
};

struct Telnet {
    enum Phase { data, iac, option, sb, sb_iac } phase = data;
    uint8_t verb = 0;
    std::string sb_body;
    bool answered[4][256] = {};
};

constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

void send_all(int fd, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        ssize_t w = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) fail("send");
        sent += size_t(w);
    }
}

// The door's telnet commands in `piece`, answered. Data bytes need no decoding here.
void negotiate(int fd, Telnet& t, const char* piece, size_t n) {
    size_t at = 0;
    std::string reply;
    while (at < n) {
        if (t.phase == Telnet::data) {
            const void* hit = std::memchr(piece + at, IAC, n - at);
            if (!hit) break;
            at = size_t(static_cast<const char*>(hit) - piece) + 1;
            t.phase = Telnet::iac;
            continue;
        }
        uint8_t b = uint8_t(piece[at++]);
        switch (t.phase) {
            case Telnet::iac:
                if (b == WILL || b == WONT || b == DO || b == DONT) {
                    t.verb = b;
                    t.phase = Telnet::option;
                } else if (b == SB) {
                    t.sb_body.clear();
                    t.phase = Telnet::sb;
                } else {
                    t.phase = Telnet::data;  // IAC IAC (a data byte) or a command without option
                }
                break;
            case Telnet::option: {
                t.phase = Telnet::data;
                bool& done = t.answered[t.verb - WILL][b];  // WILL, WONT, DO, DONT
                if (done) break;
                done = true;
                if (t.verb == DO) {
                    bool ok = b == SGA || b == NAWS || b == BINARY || b == TTYPE;
                    reply += {char(IAC), char(ok ? WILL : WONT), char(b)};
                    if (ok && b == NAWS)
                        reply +=
                            {char(IAC), char(SB), char(NAWS), 0, 80, 0, 25, char(IAC), char(SE)};
                } else if (t.verb == WILL) {
                    bool ok = b == ECHO || b == SGA || b == BINARY;
                    reply += {char(IAC), char(ok ? DO : DONT), char(b)};
                }
                break;
            }
            case Telnet::sb:
                if (b == IAC)
                    t.phase = Telnet::sb_iac;
                else
                    t.sb_body.push_back(char(b));
                break;
            case Telnet::sb_iac:
                if (b == SE) {
                    t.phase = Telnet::data;
                    if (t.sb_body.size() >= 2 && uint8_t(t.sb_body[0]) == TTYPE &&
                        t.sb_body[1] == 1)
                        reply += std::string{char(IAC), char(SB), char(TTYPE), 0} + "ansi" +
                                 std::string{char(IAC), char(SE)};
                } else {
                    t.sb_body.push_back(char(b));
                    t.phase = Telnet::sb;
                }
                break;
            case Telnet::data:
                break;
        }
    }
    if (!reply.empty()) send_all(fd, reply);
}

struct Step {
    std::string wait, send, end;
    bool timed = false;
};

int caller(uint16_t port, int argc, char** argv) {
    std::vector<Step> steps;
    std::string more_prompt, more_reply, counted;
    for (int i = 0; i < argc;) {
        std::string kind = argv[i];
        if (kind == "wait" && i + 2 < argc) {
            steps.push_back({unescaped(argv[i + 1]), unescaped(argv[i + 2]), "", false});
            i += 3;
        } else if (kind == "timed" && i + 3 < argc) {
            steps.push_back(
                {unescaped(argv[i + 1]), unescaped(argv[i + 2]), unescaped(argv[i + 3]), true});
            i += 4;
        } else if (kind == "more" && i + 2 < argc) {
            more_prompt = unescaped(argv[i + 1]);
            more_reply = unescaped(argv[i + 2]);
            i += 3;
        } else if (kind == "count" && i + 1 < argc) {
            counted = unescaped(argv[i + 1]);
            i += 2;
        } else {
            std::fprintf(stderr, "socket_rate caller: bad step \"%s\"\n", argv[i]);
            return 2;
        }
    }

    sockaddr_in a = loopback(port);
    int fd = -1;
    for (double deadline = now_s() + 10;;) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) fail("socket");
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
        ::close(fd);
        if (now_s() > deadline) fail("connect");
        ::usleep(20000);
    }
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // keys go out at once

    static char buffer[1 << 16];
    Telnet telnet;
    // Reads one piece, waiting until `deadline`; 0 at the end of the connection.
    auto read_piece = [&](double deadline, const char* what) -> size_t {
        for (;;) {
            double left = deadline - now_s();
            if (left <= 0) {
                std::fprintf(stderr, "socket_rate caller: timed out waiting for %s\n", what);
                std::exit(3);
            }
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, int(left * 1000) + 1);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) fail("poll");
            if (r == 0) continue;
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n < 0) fail("recv");
            negotiate(fd, telnet, buffer, size_t(n));
            return size_t(n);
        }
    };

    size_t timed_bytes = 0, timed_count = 0;
    double timed_seconds = 0;
    std::string pending;  // what came after the text a step waited for, in the same piece
    for (const Step& step : steps) {
        Watch wait{step.wait, {}, 0};
        if (!step.wait.empty()) {
            size_t after = wait.take(pending.data(), pending.size());
            pending.erase(0, after == std::string::npos ? pending.size() : after);
            for (double deadline = now_s() + 30; after == std::string::npos;) {
                size_t n = read_piece(deadline, step.wait.c_str());
                if (n == 0) {
                    std::fprintf(stderr, "socket_rate caller: the door closed before \"%s\"\n",
                                 step.wait.c_str());
                    return 1;
                }
                after = wait.take(buffer, n);
                if (after != std::string::npos) pending.assign(buffer + after, n - after);
            }
        }
        // The door waits for this key before it sends anything of a timed stretch: what is still
        // pending came before it and is not counted.
        double start = now_s();
        send_all(fd, step.send);
        if (!step.timed) continue;
        pending.clear();
        Watch end{step.end, {}, 0}, more{more_prompt, {}, 0}, count{counted, {}, 0};
        size_t bytes = 0;
        for (double deadline = start + 120;;) {
            size_t n = read_piece(deadline, step.end.c_str());
            if (n == 0) {
                std::fprintf(stderr, "socket_rate caller: the door closed before \"%s\"\n",
                             step.end.c_str());
                return 1;
            }
            size_t ends_at = end.take(buffer, n);
            size_t used = ends_at == std::string::npos ? n : ends_at;
            bytes += used;
            // A prompt is answered once each time it is shown (none follows the end text).
            size_t prompts = more.found;
            more.take(buffer, used);
            for (; prompts < more.found; ++prompts) send_all(fd, more_reply);
            count.take(buffer, used);
            if (ends_at != std::string::npos) {
                pending.assign(buffer + ends_at, n - ends_at);
                break;
            }
        }
        timed_seconds = now_s() - start;
        timed_bytes = bytes;
        timed_count = count.found;
    }
    for (double deadline = now_s() + 30;;)
        if (read_piece(deadline, "the end of the call") == 0) break;
    ::close(fd);
    std::printf("%zu %.6f %zu\n", timed_bytes, timed_seconds, timed_count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "reference" && argc == 3) return reference(std::strtoul(argv[2], nullptr, 10));
    if (mode == "receive" && argc == 4)
        return receive(uint16_t(std::strtoul(argv[2], nullptr, 10)), std::strtoul(argv[3], nullptr, 10));
    if (mode == "caller" && argc >= 3)
        return caller(uint16_t(std::strtoul(argv[2], nullptr, 10)), argc - 3, argv + 3);
    std::fprintf(stderr,
                 "usage: socket_rate reference N | socket_rate receive PORT N | socket_rate caller "
                 "PORT STEP...\n");
    return 2;
}
