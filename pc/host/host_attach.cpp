// The sysop's terminal on a node's console connection: raw mode and its restore, the relay's
// poll loop, the resize notice; the question and answer of `--nodes`.
#include "pc/host/host_attach.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "pc/host/host_clock.h"

namespace pc::host {

namespace {

// Carries bytes between the sysop's terminal and one node's socket, and holds the short exchanges
// made with a node outside that relay. attach_relay waits in a single poll on standard input, the
// connection and a self-pipe that the signal handlers write to, so a signal's work is done in the
// loop and not in the handler. send_request and read_answer_line leave the descriptor open, so the
// relay can follow them on it; attach_relay and ask_node close the one they are given.
constexpr unsigned char detach_key = 0x1D;  // Ctrl-]
constexpr unsigned char message_byte = 0xFF;

// Self-pipe of the signals the relay hears: 'W' a resize (SIGWINCH), 'T' the end (SIGTERM, SIGHUP),
// after which the terminal is given back as it was.
int signal_pipe[2] = {-1, -1};

// Runs inside a signal handler, so it makes one async-signal-safe call and puts errno back for the
// code it interrupted. The pipe does not block, so a full one cannot hang the handler.
void note_signal(char byte) {
    int saved = errno;
    ssize_t ignored = ::write(signal_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

void on_resize(int) {
    note_signal('W');
}
void on_stop(int) {
    note_signal('T');
}

// One write may take only part of the bytes, so the rest is tried again until none is left; an
// interrupted call is repeated, and another error ends with false.
bool write_whole(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= size_t(n);
    }
    return true;
}

bool send_whole(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; a SIGPIPE could end the process
        // instead.
        ssize_t n = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= size_t(n);
    }
    return true;
}

bool send_size(int fd) {
    int rows = 0, columns = 0;
    sysop_terminal_size(rows, columns);
    // Each dimension has one byte, so larger ones are capped: 50 rows by 300 columns goes out as
    // FFh, 'S', 50, 255.
    char message[4] = {char(message_byte), 'S', char(rows > 255 ? 255 : rows),
                       char(columns > 255 ? 255 : columns)};
    return send_whole(fd, message, sizeof message);
}

int remaining_ms(uint64_t deadline_ns) {
    uint64_t now = monotonic_ns();
    // Rounded up so that poll does not time out early: 1,500,000 ns left gives 2, and 400,000 ns
    // gives 1 where plain division would give 0.
    return now >= deadline_ns ? 0 : int((deadline_ns - now) / 1000000u) + 1;
}

}  // namespace

void sysop_terminal_size(int& rows, int& columns) {
    winsize size{};
    // A call that succeeds but reports zero rows or columns counts as unreadable too.
    if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        columns = size.ws_col;
    } else {
        rows = 25;
        columns = 80;
    }
}

RelayEnd attach_relay(int fd) {
    termios saved{};
    // True only once the mode was really changed; otherwise `saved` is not written back at the
    // end.
    bool raw = false;
    if (isatty(0) == 1 && tcgetattr(0, &saved) == 0) {
        termios t = saved;
        cfmakeraw(&t);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        raw = tcsetattr(0, TCSANOW, &t) == 0;
    }
    // Done on the first relay only: a later call finds the pipe open and the handlers in place.
    if (signal_pipe[0] < 0 && pipe2(signal_pipe, O_NONBLOCK | O_CLOEXEC) == 0) {
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        action.sa_handler = on_resize;
        sigaction(SIGWINCH, &action, nullptr);
        action.sa_handler = on_stop;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGHUP, &action, nullptr);
    }
    struct sigaction ignore {};
    sigemptyset(&ignore.sa_mask);
    ignore.sa_handler = SIG_IGN;
    // write_whole uses plain write, so without this a closed standard output would raise SIGPIPE
    // and skip the restore below.
    sigaction(SIGPIPE, &ignore, nullptr);

    static const char enter[] = "\x1b[?1049h\x1b[H\x1b[2J";
    write_whole(1, enter, sizeof enter - 1);
    send_size(fd);  // the size may have changed since the request
    RelayEnd end = RelayEnd::node_gone;
    char buffer[4096];
    std::string keys;
    for (;;) {
        pollfd fds[3] = {{0, POLLIN, 0}, {fd, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
        int n = poll(fds, signal_pipe[0] >= 0 ? 3 : 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Any event leads to a read, a hang-up included, so output still waiting is shown before a
        // zero read reports the end.
        if (fds[1].revents != 0) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0 && !(got < 0 && errno == EINTR)) {
                end = RelayEnd::node_gone;
                break;
            }
            if (got > 0 && !write_whole(1, buffer, size_t(got))) {
                end = RelayEnd::terminal_gone;
                break;
            }
        }
        if (fds[0].revents != 0) {
            ssize_t got = ::read(0, buffer, sizeof buffer);
            if (got <= 0 && !(got < 0 && errno == EINTR)) {
                end = RelayEnd::terminal_gone;
                break;
            }
            keys.clear();
            bool detach = false;
            for (ssize_t i = 0; i < got; ++i) {
                unsigned char c = static_cast<unsigned char>(buffer[i]);
                if (c == detach_key) {
                    detach = true;
                    break;
                }
                keys += char(c);
                // Doubled so that a typed FFh differs from the start of a size message: 41h FFh
                // goes out as 41h FFh FFh.
                if (c == message_byte) keys += char(c);
            }
            // Keys ahead of Ctrl-] in the same read are still sent; those after it are dropped.
            if (!keys.empty() && !send_whole(fd, keys.data(), keys.size())) {
                end = RelayEnd::node_gone;
                break;
            }
            if (detach) {
                end = RelayEnd::detached;
                break;
            }
        }
        if (signal_pipe[0] >= 0 && fds[2].revents != 0) {
            char drain[64];
            bool stop = false;
            // Emptied completely, so several waiting resizes become one size message; a 'T' among
            // them ends the relay.
            for (ssize_t got; (got = ::read(signal_pipe[0], drain, sizeof drain)) > 0;)
                for (ssize_t i = 0; i < got; ++i) stop = stop || drain[i] == 'T';
            if (stop) {
                end = RelayEnd::terminal_gone;
                break;
            }
            if (!send_size(fd)) {
                end = RelayEnd::node_gone;
                break;
            }
        }
    }
    close(fd);
    static const char leave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
    write_whole(1, leave, sizeof leave - 1);
    if (raw) tcsetattr(0, TCSANOW, &saved);
    return end;
}

bool send_request(int fd, const std::string& request) {
    return send_whole(fd, request.data(), request.size());
}

void close_connection(int fd) {
    close(fd);
}

bool read_answer_line(int fd, std::string& line, int limit_ms) {
    line.clear();
    // Fixed once, before the loop, so bytes that trickle in do not extend the limit.
    uint64_t deadline = monotonic_ns() + uint64_t(limit_ms) * 1000000u;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int n = poll(&p, 1, remaining_ms(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        char c;
        ssize_t got = ::recv(fd, &c, 1, 0);  // one byte at a time: what follows is the screen's
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        if (c == '\n') return true;
        line += c;
        // Bounds an answer without a newline: the 257th character gives up.
        if (line.size() > 256) return false;
    }
}

// The node's close marks the end of the answer, so a zero recv is the good way out; a timeout, an
// error or more than 4096 bytes clears `whole`. An answer with no bytes is also false.
bool ask_node(int fd, const std::string& request, std::string& answer, int limit_ms) {
    answer.clear();
    bool whole = send_whole(fd, request.data(), request.size());
    uint64_t deadline = monotonic_ns() + uint64_t(limit_ms) * 1000000u;
    while (whole) {
        pollfd p{fd, POLLIN, 0};
        int n = poll(&p, 1, remaining_ms(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            whole = false;
            break;
        }
        char buffer[512];
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) whole = false;
        if (got <= 0) break;
        answer.append(buffer, size_t(got));
        if (answer.size() > 4096) whole = false;
    }
    close(fd);
    return whole && !answer.empty();
}

}  // namespace pc::host
