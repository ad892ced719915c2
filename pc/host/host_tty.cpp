// The local console's terminal: raw mode and its restore, the keys' descriptor, the size and the
// resize notice, the hand-over; and the dump file, the text log's file, the lines' descriptors.
//
// Sections: the terminal | dump file | headless text log | the console and the lines
#include "pc/host/host_tty.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "pc/host/host_wait.h"

namespace pc::host {

namespace {

// ---- the terminal -------------------------------------------------------------------------------

struct Terminal {
    volatile sig_atomic_t raw = 0;     // the input terminal is in raw mode (saved holds the old)
    int input_fd = -1;                 // 0 when standard input is a terminal, else -1 (no keys)
    termios saved{};                   // the terminal's modes before terminal_open
    int wait_id = -1;                  // the time slice's watch on input_fd
    bool suspended = false;            // a child process has the terminal
    void (*keys_waiting)() = nullptr;  // terminal_open's caller reads the keys
};

Terminal terminal;

// Self-pipe of SIGWINCH: a resized terminal wakes the time slice, whose next frame reads the size
// (the frame is drawn before every wait), however long the program meant to sleep.
int resize_pipe[2] = {-1, -1};

void on_resize(int) {
    int saved = errno;
    char byte = 'W';
    ssize_t ignored = ::write(resize_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

void drain_resize_pipe(short, void*) {
    char buffer[64];
    while (::read(resize_pipe[0], buffer, sizeof buffer) > 0) {
    }
}

void watch_resizes() {
    if (resize_pipe[0] >= 0 || pipe2(resize_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
    add_wait_fd(resize_pipe[0], POLLIN, drain_resize_pipe, nullptr);
    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_resize;
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

void stop_reading_keys() {
    if (terminal.wait_id >= 0) remove_wait_fd(terminal.wait_id);
    terminal.wait_id = -1;
    terminal.input_fd = -1;
}

void keys_ready(short revents, void*) {
    if (terminal.keys_waiting) terminal.keys_waiting();
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) stop_reading_keys();
}

void watch_keys() {
    if (terminal.input_fd >= 0 && terminal.wait_id < 0)
        terminal.wait_id = add_wait_fd(terminal.input_fd, POLLIN, keys_ready, nullptr);
}

bool enter_raw_mode() {
    if (terminal.input_fd < 0) return false;
    termios t = terminal.saved;
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);  // Ctrl-C is a key, not a signal
    t.c_cflag = (t.c_cflag & ~tcflag_t(CSIZE | PARENB)) | CS8;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(terminal.input_fd, TCSANOW, &t) != 0) return false;
    terminal.raw = 1;
    return true;
}

void leave_raw_mode() {
    if (terminal.raw) tcsetattr(terminal.input_fd, TCSANOW, &terminal.saved);
    terminal.raw = 0;
}

}  // namespace

bool stdout_is_terminal() { return isatty(1) == 1; }

bool terminal_open(void (*keys_waiting)()) {
    if (!stdout_is_terminal()) return false;
    terminal.keys_waiting = keys_waiting;
    terminal.input_fd = isatty(0) == 1 && tcgetattr(0, &terminal.saved) == 0 ? 0 : -1;
    if (terminal.input_fd >= 0 && !enter_raw_mode()) terminal.input_fd = -1;
    terminal.suspended = false;
    watch_keys();
    watch_resizes();
    return true;
}

void terminal_close(const char* last, size_t length) {
    ssize_t ignored = ::write(1, last, length);
    (void)ignored;
    if (terminal.raw) tcsetattr(terminal.input_fd, TCSANOW, &terminal.saved);
    terminal.raw = 0;
}

void terminal_hand_over() {
    if (terminal.raw) tcsetattr(terminal.input_fd, TCSANOW, &terminal.saved);
    terminal.raw = 0;
    stop_reading_keys();
}

void terminal_suspend() {
    terminal.suspended = true;
    leave_raw_mode();
    if (terminal.wait_id >= 0) remove_wait_fd(terminal.wait_id);
    terminal.wait_id = -1;
}

void terminal_resume() {
    terminal.suspended = false;
    if (terminal.input_fd >= 0 && !enter_raw_mode()) terminal.input_fd = -1;
    watch_keys();
}

bool terminal_keys_readable() { return terminal.input_fd >= 0 && !terminal.suspended; }

// With VMIN 0 and VTIME 0 the read never blocks.
size_t terminal_read(uint8_t* bytes, size_t max) {
    if (!terminal_keys_readable()) return 0;
    for (;;) {
        ssize_t n = ::read(terminal.input_fd, bytes, max);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) stop_reading_keys();  // the terminal has gone
        return n > 0 ? size_t(n) : 0;
    }
}

bool terminal_size(int& rows, int& columns) {
    winsize ws{};
    if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
    rows = ws.ws_row;
    columns = ws.ws_col;
    return true;
}

long process_id() { return long(::getpid()); }

// ---- dump file ----------------------------------------------------------------------------------

bool write_file_replacing(const char* path, const std::string& text) {
    std::string temporary = std::string(path) + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* bytes = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes += n;
        left -= size_t(n);
    }
    bool whole = left == 0;
    if (::close(fd) != 0) whole = false;
    if (!whole || ::rename(temporary.c_str(), path) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// ---- headless text log ---------------------------------------------------------------------------

namespace {
int text_log_fd = -1;  // standard error or the named file; -1: no copy
}  // namespace

bool text_log_open(const std::string& path) {
    text_log_close();
    if (path.empty()) {
        text_log_fd = 2;
        return true;
    }
    text_log_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return text_log_fd >= 0;
}

void text_log_write(const std::string& line) {
    if (text_log_fd < 0) return;
    const char* bytes = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(text_log_fd, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a full disk or a closed pipe loses the copy, never the run
        bytes += n;
        left -= size_t(n);
    }
}

void text_log_close() {
    if (text_log_fd > 2) ::close(text_log_fd);
    text_log_fd = -1;
}

// ---- the console and the lines ------------------------------------------------------------------

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool descriptor_is_line(int fd, const std::string& line_value) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) return false;
    std::string where = line_value.substr(0, line_value.find(','));
    struct stat theirs {};
    if (where == "stdio") {
        for (int line_fd : {0, 1})
            if (line_fd == fd || (::fstat(line_fd, &theirs) == 0 && same_file(mine, theirs))) return true;
        return false;
    }
    if (where.rfind("fd:", 0) == 0) {
        char* end = nullptr;
        long n = std::strtol(where.c_str() + 3, &end, 10);
        return end != where.c_str() + 3 && *end == '\0' && n >= 0 && n < 65536 &&
               ::fstat(int(n), &theirs) == 0 && same_file(mine, theirs);
    }
    if (where.rfind("/dev/", 0) == 0) return ::stat(where.c_str(), &theirs) == 0 && same_file(mine, theirs);
    return false;  // none, tcp-listen:, tcp:
}

}  // namespace pc::host
