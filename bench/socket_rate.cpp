// The TCP side of the serial benchmark: a receiver that drains one connection on 127.0.0.1 and a
// reference writer that sends the same bytes in 4 KiB writes, so that both rates are measured by
// the same receiving code.
//   socket_rate reference N   N bytes in 4 KiB writes from a second process through a socket
//   socket_rate receive PORT N   connects to PORT (retrying for 10 s), drains N bytes
// Both print one line "BYTES SECONDS" (time from the first byte to the end of the connection)
// and check every byte against the text serial_demo's send mode writes: lines of 253 characters
// '!' + i % 90 and CR LF, the last one cut at N.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "reference" && argc == 3) return reference(std::strtoul(argv[2], nullptr, 10));
    if (mode == "receive" && argc == 4)
        return receive(uint16_t(std::strtoul(argv[2], nullptr, 10)), std::strtoul(argv[3], nullptr, 10));
    std::fprintf(stderr, "usage: socket_rate reference N | socket_rate receive PORT N\n");
    return 2;
}
