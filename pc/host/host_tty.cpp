// The local console on the host terminal: renderer, raw mode, keys, and the dump file.
//
// Sections: state | the frame | keys | start, stop, exec | dump file | headless text log |
// the console and the lines
//
// The renderer keeps a copy of what the terminal shows and sends only cells that differ, with one
// cursor move per run of cells and one colour change where the attribute changes, all gathered
// into one write. A terminal of 24 rows shows rows 2-25 of the page: both status rows and all
// of the caller's window but its top row. BIOS colours map to ANSI colours (bright foregrounds as 90-97); attribute bit 7
// is blink, as on a CGA/VGA text screen with blinking enabled.
#include "pc/host/host_tty.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "pc/clock.h"
#include "pc/cp437.h"
#include "pc/host/host_stdout.h"
#include "pc/host/host_wait.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/wait.h"

namespace pc::host {

namespace {

// ---- state --------------------------------------------------------------------------------------

constexpr uint64_t frame_interval_ms = 50;

struct TtyState {
    volatile sig_atomic_t active = 0;  // started and not stopped: tty_stop has work to do
    volatile sig_atomic_t raw = 0;     // the input terminal is in raw mode (saved holds the old)
    int input_fd = -1;                 // 0 when standard input is a terminal, else -1 (no keys)
    termios saved{};                   // the terminal's modes before tty_start
    int wait_id = -1;                  // the time slice's watch on input_fd
    bool poll_added = false;           // read_keys is a device poll (once per process)
    bool suspended = false;            // a child process has the terminal

    KeyDecoder decoder;
    bool timing_sequence = false;      // the decoder holds a key in progress since held_since_ms
    uint64_t held_since_ms = 0;

    uint64_t last_draw_ms = 0;         // host monotonic ms of the last frame
    uint32_t writes_since_clock_check = 0;  // tty_draw_if_due calls, counted to read the clock rarely
    bool shadow_valid = false;         // false: the next frame repaints every cell
    ScreenCell shadow[screen_rows][screen_columns];  // what the terminal shows
    int shadow_cursor_row = -1, shadow_cursor_column = -1;
    uint32_t drawn_version = 0;        // screen.version of the last frame
    int terminal_attribute = -1;       // the attribute the terminal's SGR state gives, -1 unknown
    int notice_rows = 0, notice_columns = 0;  // size the too-small notice was shown for, 0 none
    int first_row = 0;                 // the page row on the terminal's top row: 1 on 24 rows
    unsigned bells_pending = 0;        // sounded with the next frame, at most 3
    std::string frame;                 // the bytes of the frame being built
};

TtyState tty;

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

uint64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

void write_all(const std::string& bytes) {
    if (!bytes.empty()) write_stdout(bytes.data(), bytes.size());
}

// ---- the frame ----------------------------------------------------------------------------------

// BIOS colour n (blue 1, red 4) is ANSI colour bios_to_ansi[n] (red 1, blue 4).
constexpr int bios_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
static_assert(sizeof(bios_to_ansi) / sizeof(bios_to_ansi[0]) == 8, "eight colours");

void append_number(std::string& out, int n) {
    char digits[12];
    int len = std::snprintf(digits, sizeof digits, "%d", n);
    out.append(digits, size_t(len));
}

void append_move(std::string& out, int row, int column) {
    out += "\x1b[";
    append_number(out, row + 1);
    out += ';';
    append_number(out, column + 1);
    out += 'H';
}

void append_rendition(std::string& out, uint8_t attribute) {
    int fg = attribute & 7, bg = (attribute >> 4) & 7;
    out += "\x1b[0;";
    append_number(out, (attribute & 8 ? 90 : 30) + bios_to_ansi[fg]);
    out += ';';
    append_number(out, 40 + bios_to_ansi[bg]);
    if (attribute & 0x80) out += ";5";
    out += 'm';
}

// The terminal's size, or false when it cannot be read (then it is taken to be big enough).
bool terminal_size(int& rows, int& columns) {
    winsize ws{};
    if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
    rows = ws.ws_row;
    columns = ws.ws_col;
    return true;
}

void take_bells(std::string& out) {
    for (; tty.bells_pending > 0; --tty.bells_pending) out += '\a';
}

// A terminal of 24 rows shows the page from its second row; one smaller than that gets a notice,
// not a garbled screen, that says how to end the run (Ctrl-C is a key here); true while that holds.
constexpr int least_rows = screen_rows - 1;

bool show_notice_if_small() {
    int rows = 0, columns = 0;
    if (!terminal_size(rows, columns) || (rows >= least_rows && columns >= screen_columns)) {
        int first = rows == least_rows ? 1 : 0;
        if (tty.notice_rows != 0 || first != tty.first_row) {  // a usable size again, or another view
            tty.notice_rows = tty.notice_columns = 0;
            tty.first_row = first;
            tty.shadow_valid = false;
        }
        return false;
    }
    if (rows == tty.notice_rows && columns == tty.notice_columns && tty.bells_pending == 0) return true;
    tty.notice_rows = rows;
    tty.notice_columns = columns;
    tty.shadow_valid = false;
    tty.terminal_attribute = -1;
    std::string& out = tty.frame;
    out.clear();
    take_bells(out);
    out += "\x1b[0m\x1b[2J\x1b[H";
    out += "The node's screen needs 80 columns and 24 rows;\r\nthis terminal has ";
    append_number(out, columns);
    out += " x ";
    append_number(out, rows);
    out += ".\r\nEnlarge it to see the screen. Ctrl-C is a key here:\r\nto end the run, run kill ";
    append_number(out, int(::getpid()));
    out += " in another terminal.";
    write_all(out);
    return true;
}

void draw_frame() {
    tty.last_draw_ms = now_ms();
    if (tty.suspended) return;
    if (show_notice_if_small()) return;
    bool cursor_moved =
        screen.cursor_row != tty.shadow_cursor_row || screen.cursor_column != tty.shadow_cursor_column;
    if (tty.shadow_valid && tty.drawn_version == screen.version && !cursor_moved && tty.bells_pending == 0)
        return;
    std::string& out = tty.frame;
    out.clear();
    take_bells(out);
    if (!tty.shadow_valid) {
        out += "\x1b[0m\x1b[2J";
        tty.terminal_attribute = -1;
    }
    bool cells_drawn = false;
    int at_row = -1, at_column = -1;  // where the terminal's cursor is, -1 unknown
    char glyph[3];
    const int first = tty.first_row;
    for (int row = first; row < screen_rows; ++row) {
        for (int column = 0; column < screen_columns; ++column) {
            const ScreenCell& cell = screen.cells[row][column];
            ScreenCell& shown = tty.shadow[row][column];
            if (tty.shadow_valid && shown == cell) continue;
            if (!cells_drawn) out += "\x1b[?25l";  // no cursor flicker across the frame
            cells_drawn = true;
            if (row != at_row || column != at_column) append_move(out, row - first, column);
            if (cell.attribute != tty.terminal_attribute) {
                append_rendition(out, cell.attribute);
                tty.terminal_attribute = cell.attribute;
            }
            out.append(glyph, cp437_utf8(cell.character, glyph));
            shown = cell;
            at_row = row;
            at_column = column + 1 < screen_columns ? column + 1 : -1;  // no guess about the wrap
        }
    }
    if (cells_drawn || cursor_moved) {
        append_move(out, screen.cursor_row > first ? screen.cursor_row - first : 0, screen.cursor_column);
        if (cells_drawn) out += "\x1b[?25h";
    }
    tty.shadow_valid = true;
    tty.drawn_version = screen.version;
    tty.shadow_cursor_row = screen.cursor_row;
    tty.shadow_cursor_column = screen.cursor_column;
    write_all(out);
}

// ---- keys ---------------------------------------------------------------------------------------

void settle_sequence_timeout() {
    if (!key_decoder_waiting(tty.decoder)) {
        tty.timing_sequence = false;
        return;
    }
    uint64_t now = now_ms();
    if (!tty.timing_sequence) {
        tty.timing_sequence = true;
        tty.held_since_ms = now;
    }
    uint64_t waited = now - tty.held_since_ms;
    if (waited >= key_sequence_timeout_ms) {
        key_decoder_timeout(tty.decoder);
        key_decoder_deliver(tty.decoder);
        tty.timing_sequence = false;
        return;
    }
    // The time-out is host time; a virtual clock running FACTOR times faster wakes that much later
    // in its own milliseconds.
    double machine_ms = double(key_sequence_timeout_ms - waited) * clock_speed_factor();
    request_wake_within_ms(uint32_t(machine_ms) + 1);
}

void stop_reading_keys() {
    if (tty.wait_id >= 0) remove_wait_fd(tty.wait_id);
    tty.wait_id = -1;
    tty.input_fd = -1;
}

// Takes what the terminal has typed; with VMIN 0 and VTIME 0 the read never blocks.
void read_keys() {
    if (tty.input_fd < 0 || tty.suspended) return;
    uint8_t bytes[256];
    for (;;) {
        ssize_t n = ::read(tty.input_fd, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) stop_reading_keys();  // the terminal has gone
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) key_decoder_feed(tty.decoder, bytes[i]);
        key_decoder_deliver(tty.decoder);
        if (size_t(n) < sizeof bytes) break;
    }
    settle_sequence_timeout();
}

void keys_ready(short revents, void*) {
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
        read_keys();
        stop_reading_keys();
        return;
    }
    read_keys();
}

void watch_keys() {
    if (tty.input_fd >= 0 && tty.wait_id < 0) tty.wait_id = add_wait_fd(tty.input_fd, POLLIN, keys_ready, nullptr);
}

bool enter_raw_mode() {
    if (tty.input_fd < 0) return false;
    termios t = tty.saved;
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);  // Ctrl-C is a key, not a signal
    t.c_cflag = (t.c_cflag & ~tcflag_t(CSIZE | PARENB)) | CS8;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(tty.input_fd, TCSANOW, &t) != 0) return false;
    tty.raw = 1;
    return true;
}

void leave_raw_mode() {
    if (tty.raw) tcsetattr(tty.input_fd, TCSANOW, &tty.saved);
    tty.raw = 0;
}

}  // namespace

// ---- start, stop, exec --------------------------------------------------------------------------

bool stdout_is_terminal() { return isatty(1) == 1; }

bool tty_start() {
    if (!stdout_is_terminal()) return false;
    tty.input_fd = isatty(0) == 1 && tcgetattr(0, &tty.saved) == 0 ? 0 : -1;
    if (tty.input_fd >= 0 && !enter_raw_mode()) tty.input_fd = -1;
    tty.active = 1;
    tty.suspended = false;
    tty.shadow_valid = false;
    tty.terminal_attribute = -1;
    tty.frame.reserve(16384);
    watch_keys();
    if (!tty.poll_added) {
        tty.poll_added = true;
        add_device_poll(read_keys);
        watch_resizes();
    }
    return true;
}

void tty_stop() {
    if (!tty.active) return;
    tty.active = 0;
    static const char restore[] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";
    ssize_t ignored = ::write(1, restore, sizeof restore - 1);
    (void)ignored;
    if (tty.raw) tcsetattr(tty.input_fd, TCSANOW, &tty.saved);
    tty.raw = 0;
}

void tty_hand_over() {
    if (!tty.active) return;
    if (tty.raw) tcsetattr(tty.input_fd, TCSANOW, &tty.saved);
    tty.raw = 0;
    stop_reading_keys();
    tty.active = 0;
}

void tty_before_wait() {
    if (!tty.active) return;
    if (tty.timing_sequence) settle_sequence_timeout();
    draw_frame();
}

// Called for every character written: the clock is read only every 64th call, which at the
// writers' speed is still far inside the 50 ms.
void tty_draw_if_due() {
    if (!tty.active || (++tty.writes_since_clock_check & 63) != 0) return;
    if (now_ms() - tty.last_draw_ms >= frame_interval_ms) draw_frame();
}

void tty_bell() {
    if (tty.bells_pending < 3) ++tty.bells_pending;
}

void tty_suspend() {
    if (!tty.active || tty.suspended) return;
    draw_frame();
    tty.suspended = true;
    // The child gets the terminal below the page's cursor, with what is above it left standing:
    // whatever the program wrote last (the shell's "Type EXIT to return to ...") stays in view
    // while the child runs. Under the small-terminal notice there is nothing worth keeping.
    std::string handover = "\x1b[0m";
    if (tty.notice_rows != 0) {
        handover += "\x1b[2J\x1b[H";
    } else {
        append_move(handover, screen.cursor_row, screen.cursor_column);
        handover += "\x1b[J";
    }
    handover += "\x1b[?25h";
    write_all(handover);
    leave_raw_mode();
    if (tty.wait_id >= 0) remove_wait_fd(tty.wait_id);
    tty.wait_id = -1;
}

void tty_resume() {
    if (!tty.active || !tty.suspended) return;
    tty.suspended = false;
    if (tty.input_fd >= 0 && !enter_raw_mode()) tty.input_fd = -1;
    watch_keys();
    tty.shadow_valid = false;
    tty.terminal_attribute = -1;
    tty.notice_rows = tty.notice_columns = 0;
    draw_frame();
}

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
