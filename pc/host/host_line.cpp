// Line back-ends over host descriptors: the value parser, and the stream line that every back-end
// but "none" shares. Output is coalesced (no system call per character) and written when the
// buffer fills and whenever the program waits; reads are non-blocking, in the device poll.
//
// The bytes pass the machine's coder of the caller's terminal (LineHooks::make_coder: CP437 as it
// is for a BBS terminal, UTF-8 and its fixes for a Unicode one), then telnet's framing: IAC
// doubled, a bare CR followed by NUL. On telnet the caller's terminal type goes to the coder,
// unless the utf8 or cp437 option has decided.
//
// Sections: terminal type / output / input / line functions / opening.
#include "pc/host/host_line.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "pc/host/host_clock.h"
#include "pc/host/host_line_stream.h"
#include "pc/host/host_runtime.h"
#include "pc/host/host_wait.h"

namespace pc::host {

void flush_now(StreamLine& s);

namespace {

StreamLine& line_of(void* user) { return *static_cast<StreamLine*>(user); }

// Room kept free at the end of the output buffer, enough for what one byte becomes: the coder's
// bytes (at most terminal_code_most, or a lone 255 that telnet doubles), after the NUL a bare CR
// before them is owed.
constexpr size_t encode_room = 8;
static_assert(encode_room >= 1 + terminal_code_most && encode_room >= 1 + 2);

// --- Terminal type ------------------------------------------------------------------------------

// How long the first output waits, from the connection, for the caller's terminal type: a client
// answers within two round trips; one that never answers is served as a BBS terminal after this.
constexpr uint64_t terminal_answer_wait_ms = 1000;

uint64_t monotonic_ms() { return monotonic_ns() / 1000000; }

// The client's answer, whenever it comes: a late one still serves the rest of the call.
void apply_terminal_answer(StreamLine& s) {
    if (!s.choose_by_terminal || s.terminal_applied || !s.telnet_state.terminal_answered) return;
    s.terminal_applied = true;
    s.coder.terminal_named(s.coder.user,
                           std::string_view(s.telnet_state.terminal_type, s.telnet_state.terminal_type_length));
    s.coded_plainly = s.coder.plain(s.coder.user);
}

// A line opened without the machine's coder passes every byte as it is.
size_t plain_encode(void*, uint8_t byte, uint8_t* out) {
    out[0] = byte;
    return 1;
}
bool plain_always(void*) { return true; }
size_t plain_finish(void*, uint8_t*) { return 0; }
int plain_decode(void*, uint8_t byte) { return byte; }
void plain_named(void*, std::string_view) {}
void plain_release(void*) {}
constexpr TerminalCoder plain_coder = {nullptr, plain_encode, plain_always, plain_finish,
                                       plain_decode, plain_named, plain_release};

// --- Output -------------------------------------------------------------------------------------

void lose_connection(StreamLine& s);
void far_end_closes(StreamLine& s);

void ready(short, void* user);

// What poll() watches on the input descriptor: input unless the line's buffer is full (the UART
// has not taken it yet), output room while output is held there. Nothing to watch: not watched,
// so that a hang-up the line cannot read yet does not wake every time slice.
void update_in_watch(StreamLine& s) {
    if (!s.open) return;
    short events = short((s.in_paused ? 0 : POLLIN) | (s.out_held && s.out_fd == s.in_fd ? POLLOUT : 0));
    if (events == 0) {
        if (s.in_wait >= 0) remove_wait_fd(s.in_wait);
        s.in_wait = -1;
    } else if (s.in_wait < 0) {
        s.in_wait = add_wait_fd(s.in_fd, events, ready, &s);
    } else {
        wait_fd_events(s.in_wait, events);
    }
}

void watch_output(StreamLine& s, bool held) {
    if (s.out_held == held || !s.open) return;
    s.out_held = held;
    if (held) s.taken_moved_ms = monotonic_ms();
    if (s.out_fd == s.in_fd) {
        update_in_watch(s);
    } else if (held) {
        s.out_wait = add_wait_fd(s.out_fd, POLLOUT, [](short, void* user) { flush_now(line_of(user)); }, &s);
    } else if (s.out_wait >= 0) {
        remove_wait_fd(s.out_wait);
        s.out_wait = -1;
    }
}

}  // namespace

void flush_now(StreamLine& s) {
    while (s.open && s.out_start < s.out_end) {
        ssize_t n;
        if (s.kind == LineKind::socket)
            n = ::send(s.out_fd, s.out + s.out_start, s.out_end - s.out_start, MSG_NOSIGNAL);
        else
            n = ::write(s.out_fd, s.out + s.out_start, s.out_end - s.out_start);
        if (n > 0) {
            s.out_start += size_t(n);
            s.handed += uint64_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            watch_output(s, true);
            break;
        }
        far_end_closes(s);  // EPIPE, ECONNRESET, EIO: the caller is gone
        return;
    }
    if (s.out_start == s.out_end) {
        s.out_start = s.out_end = 0;
        watch_output(s, false);
    } else if (s.out_start > 0) {
        std::memmove(s.out, s.out + s.out_start, s.out_end - s.out_start);
        s.out_end -= s.out_start;
        s.out_start = 0;
    }
}

namespace {

// The bytes the caller has taken so far: those handed to the host, less what a TCP send queue
// still holds. The queue shrinks whenever the caller's window opens, by as little as a segment;
// the host takes another write only once whole buffers of the queue are free, which may come
// later.
uint64_t taken_now(StreamLine& s) {
    uint64_t taken = s.handed;
    int queued = 0;
    if (s.send_queue_known && s.open && ::ioctl(s.out_fd, SIOCOUTQ, &queued) == 0 && queued > 0 &&
        uint64_t(queued) <= taken)
        taken -= uint64_t(queued);
    if (taken != s.taken_seen) {
        s.taken_seen = taken;
        s.taken_moved_ms = monotonic_ms();
    }
    return taken;
}

// Before a hang-up or close, what is coalesced still goes out: the caller sees the last words.
// Bounded, so that a caller who stopped reading cannot hold the node: at most drain_limit_ms in
// all, and no longer than drain_stall_ms without a byte taken, counting the time the output was
// already held without one (a line the program found stalled is not waited on again). After the
// host's hang-up signal nobody waits for them, nor once it comes during the wait.
constexpr int drain_limit_ms = 5000;
constexpr int drain_stall_ms = 1000;

void drain_output(StreamLine& s) {
    uint64_t taken = taken_now(s);
    uint64_t held_ms = s.out_held ? monotonic_ms() - s.taken_moved_ms : 0;
    int idle = held_ms < uint64_t(drain_stall_ms) ? int(held_ms) : drain_stall_ms;
    for (int waited = 0; s.open && s.out_start < s.out_end && waited < drain_limit_ms && idle < drain_stall_ms;
         waited += 10) {
        if (hangup_flag()) return;
        size_t before = s.out_end - s.out_start;
        flush_now(s);
        if (s.out_start == s.out_end) break;
        uint64_t taken_before = taken;
        taken = taken_now(s);
        idle = s.out_end - s.out_start < before || taken != taken_before ? 0 : idle + 10;
        pollfd p{s.out_fd, POLLOUT, 0};
        ::poll(&p, 1, 10);
    }
}

bool room_for_one(StreamLine& s) {
    if (sizeof s.out - s.out_end >= encode_room) return true;
    if (s.out_held) return false;  // the host said EAGAIN: poll() tells when it has room again
    flush_now(s);
    return sizeof s.out - s.out_end >= encode_room;
}

void put_raw(StreamLine& s, const char* bytes, size_t count) {
    // Telnet replies are a few bytes; when the buffer is full they wait for the next write.
    if (sizeof s.out - s.out_end < count) flush_now(s);
    if (sizeof s.out - s.out_end < count) return;
    std::memcpy(s.out + s.out_end, bytes, count);
    s.out_end += count;
}

// Telnet's framing of one byte the coder made: IAC doubled, and on the network virtual terminal a
// CR that is no line end goes out as CR NUL.
void put_framed(StreamLine& s, uint8_t byte) {
    if (s.cr_pending) {
        s.cr_pending = false;
        if (byte != '\n') s.out[s.out_end++] = 0;
    }
    s.out_end += telnet_encode(byte, s.out + s.out_end);
    if (byte == '\r' && !s.telnet_state.we[telnet::binary]) s.cr_pending = true;
}

void encode(StreamLine& s, uint8_t byte) {
    if (!s.telnet) {
        if (s.coded_plainly) s.out[s.out_end++] = byte;
        else s.out_end += s.coder.encode(s.coder.user, byte, s.out + s.out_end);
        return;
    }
    if (s.coded_plainly) {
        put_framed(s, byte);
        return;
    }
    uint8_t coded[terminal_code_most];
    size_t n = s.coder.encode(s.coder.user, byte, coded);
    for (size_t i = 0; i < n; ++i) put_framed(s, coded[i]);
}

// The call ends on this line: a bare CR gets its NUL, the terminal what the coder still owes it
// (a Unicode terminal its attributes back).
void end_of_call(StreamLine& s) {
    if (!s.open) return;
    if (s.cr_pending) {
        s.cr_pending = false;
        const char nul = 0;
        put_raw(s, &nul, 1);
    }
    uint8_t owed[terminal_code_most];
    size_t n = s.coder.finish(s.coder.user, owed);
    if (n > 0) put_raw(s, reinterpret_cast<const char*>(owed), n);
}

// True while encode() copies every byte as it is (keep in step with it): output may then be copied
// in blocks, and a byte takes one byte of room.
bool encodes_plainly(const StreamLine& s) { return !s.telnet && s.coded_plainly; }

// How many of `bytes`, from the first, encode() would copy as they are (keep in step with it):
// all of them while it copies every byte; on telnet with a coder that passes every byte, those
// before the next CR or IAC, while no CR waits for its NUL; none otherwise.
size_t unchanged_run(const StreamLine& s, const uint8_t* bytes, size_t count) {
    if (encodes_plainly(s)) return count;
    if (!s.telnet || !s.coded_plainly || s.cr_pending) return 0;
    size_t n = 0;
    while (n < count && bytes[n] != '\r' && bytes[n] != telnet::iac) ++n;
    return n;
}

// --- Input --------------------------------------------------------------------------------------

void push_in(StreamLine& s, uint8_t byte) {
    if (s.in_end < sizeof s.in) s.in[s.in_end++] = byte;
}

// An RLogin client's bytes with its window-size messages taken out: the door's screen is 80 by 25
// whatever the window. Bytes of a cookie that turns out to be none are the caller's.
void take_window_sizes(StreamLine& s, const uint8_t* bytes, size_t count, std::string& out) {
    static constexpr uint8_t cookie[4] = {0xFF, 0xFF, 's', 's'};
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        if (s.rlogin_skip > 0) {
            --s.rlogin_skip;
            continue;
        }
        if (b == cookie[s.rlogin_cookie]) {
            if (++s.rlogin_cookie == sizeof cookie) {
                s.rlogin_cookie = 0;
                s.rlogin_skip = 8;
            }
            continue;
        }
        // Not the cookie after all: what was held goes on; an FF FF FF keeps the last two held.
        size_t held = s.rlogin_cookie;
        if (held == 2 && b == 0xFF) {
            out.push_back(char(0xFF));
            continue;
        }
        out.append(reinterpret_cast<const char*>(cookie), held);
        s.rlogin_cookie = 0;
        if (b == cookie[0]) {
            s.rlogin_cookie = 1;
            continue;
        }
        out.push_back(char(b));
    }
}

void take_bytes(StreamLine& s, const uint8_t* bytes, size_t count) {
    static std::string data, reply;
    const uint8_t* plain = bytes;
    if (s.rlogin) {
        data.clear();
        take_window_sizes(s, bytes, count, data);
        plain = reinterpret_cast<const uint8_t*>(data.data());
        count = data.size();
    } else if (s.telnet) {
        data.clear();
        reply.clear();
        telnet_decode(s.telnet_state, bytes, count, data, reply);
        if (!reply.empty()) put_raw(s, reply.data(), reply.size());
        plain = reinterpret_cast<const uint8_t*>(data.data());
        count = data.size();
    }
    if (s.coded_plainly) {
        for (size_t i = 0; i < count; ++i) push_in(s, plain[i]);
    } else {
        for (size_t i = 0; i < count; ++i) {
            int byte = s.coder.decode(s.coder.user, plain[i]);
            if (byte >= 0) push_in(s, uint8_t(byte));
        }
    }
    apply_terminal_answer(s);
}

void read_host(StreamLine& s) {
    uint8_t buffer[4096];
    while (s.open) {
        if (s.in_start > 0) {
            std::memmove(s.in, s.in + s.in_start, s.in_end - s.in_start);
            s.in_end -= s.in_start;
            s.in_start = 0;
        }
        size_t room = sizeof s.in - s.in_end;
        if (room < sizeof buffer) {  // the UART has not taken what came; the host keeps the rest
            s.in_paused = true;
            update_in_watch(s);
            return;
        }
        ssize_t n = ::read(s.in_fd, buffer, sizeof buffer);
        if (n > 0) {
            take_bytes(s, buffer, size_t(n));
            ++s.changes;
            if (size_t(n) < sizeof buffer) return;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        far_end_closes(s);  // end of file, or EIO from a pty whose other side has gone
    }
}

void update_modem_bits(StreamLine& s) {
    int was = s.modem_bits;
    if (s.modem_lines && ::ioctl(s.in_fd, TIOCMGET, &s.modem_bits) != 0) s.modem_bits = 0;
    if (s.modem_bits != was) ++s.changes;
}

void lose_connection(StreamLine& s) {
    if (!s.open) return;
    s.open = false;
    ++s.changes;
    s.out_start = s.out_end = 0;
    if (s.in_wait >= 0) remove_wait_fd(s.in_wait);
    if (s.out_wait >= 0) remove_wait_fd(s.out_wait);
    s.in_wait = s.out_wait = -1;
    s.out_held = false;
}

// The far end has closed the line (end of file, or a read or write that failed), not the door.
void far_end_closes(StreamLine& s) {
    if (s.open) s.far_end_closed = true;
    lose_connection(s);
}

// Before the first output on a line whose terminal type decides: the answer, for a bounded time.
// The door's request goes out first; what the caller types meanwhile is kept. The host's hang-up
// signal ends the wait.
void await_terminal_type(StreamLine& s) {
    s.terminal_waited = true;
    while (s.open && !s.telnet_state.terminal_answered && !s.in_paused && !hangup_flag()) {
        uint64_t now = monotonic_ms();
        if (now >= s.terminal_deadline_ms) break;
        flush_now(s);
        pollfd p{s.in_fd, POLLIN, 0};
        if (::poll(&p, 1, int(s.terminal_deadline_ms - now)) > 0) read_host(s);
    }
    apply_terminal_answer(s);
}

// --- Line functions -----------------------------------------------------------------------------

size_t line_read(void* user, uint8_t* out, size_t max) {
    StreamLine& s = line_of(user);
    size_t n = 0;
    while (n < max && s.in_start < s.in_end) out[n++] = s.in[s.in_start++];
    if (s.in_paused && s.in_end - s.in_start < sizeof s.in / 2) {
        s.in_paused = false;
        update_in_watch(s);
    }
    return n;
}

size_t line_write(void* user, const uint8_t* bytes, size_t count) {
    StreamLine& s = line_of(user);
    if (!s.open) return count;  // nobody on the line: the bytes go nowhere
    if (s.choose_by_terminal && !s.terminal_waited) await_terminal_type(s);
    // Bytes that go out as they are are copied a run at a time, as far as the room of one byte
    // each with encode_room left after it reaches; the others are encoded one by one.
    size_t n = 0;
    while (n < count) {
        size_t free = sizeof s.out - s.out_end;
        size_t fits = free > encode_room ? std::min(count - n, free - encode_room) : 0;
        size_t run = unchanged_run(s, bytes + n, fits);
        if (run > 0) {
            std::memcpy(s.out + s.out_end, bytes + n, run);
            s.out_end += run;
            n += run;
            continue;
        }
        if (!room_for_one(s)) break;
        encode(s, bytes[n++]);
    }
    return n;
}

bool line_far_end_gone(void* user) {
    StreamLine& s = line_of(user);
    return s.closes_for_good && s.far_end_closed;
}

bool line_carrier(void* user) {
    StreamLine& s = line_of(user);
    if (s.modem_lines) return s.open && (s.modem_bits & TIOCM_CD);
    return s.open;
}

// The room that line_write and line_clear_to_send promise: every byte taken with encode_room
// left after it, as room_for_one asks. Near the end of the buffer, none: the chip then asks byte
// by byte, which flushes as before.
size_t line_write_room(void* user) {
    StreamLine& s = line_of(user);
    if (!s.open) return sizeof s.out;  // the bytes go nowhere, and the line stays clear to send
    if (s.modem_lines && !(s.modem_bits & TIOCM_CTS)) return 0;
    size_t free = sizeof s.out - s.out_end;
    if (free <= encode_room) return 0;
    return encodes_plainly(s) ? free - encode_room : (free - encode_room) / encode_room;
}

bool line_clear_to_send(void* user) {
    StreamLine& s = line_of(user);
    if (!s.open) return true;  // a dead line swallows bytes rather than holding the sender
    if (s.modem_lines && !(s.modem_bits & TIOCM_CTS)) return false;
    return sizeof s.out - s.out_end >= encode_room || room_for_one(s);
}

void line_set_dtr(void* user, bool on) {
    StreamLine& s = line_of(user);
    if (s.modem_lines) {
        int bit = TIOCM_DTR;
        if (!on) end_of_call(s);
        drain_output(s);
        ::ioctl(s.in_fd, on ? TIOCMBIS : TIOCMBIC, &bit);
        update_modem_bits(s);
        return;
    }
    if (on || !s.open) return;
    // DTR off on a connection is the hang-up: what is queued goes out, then the line closes.
    end_of_call(s);
    drain_output(s);
    lose_connection(s);
    if (s.kind == LineKind::stdio) {
        // Standard output is not closed outright: the next file DOS opens would take its number.
        int null_fd = ::open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            ::dup2(null_fd, s.out_fd);
            ::close(null_fd);
        }
    } else if (s.kind == LineKind::socket) {
        ::shutdown(s.in_fd, SHUT_RDWR);
    }
}

void line_poll(void* user) {
    StreamLine& s = line_of(user);
    if (!s.open) return;
    read_host(s);
    if (s.out_held) flush_now(s);
    update_modem_bits(s);
    // A modem's carrier and CTS are wires, not input: poll() does not tell of them, so a line that
    // has them is looked at every clock tick even while the program waits longer.
    if (s.modem_lines && s.hooks.wake_within_tick) s.hooks.wake_within_tick();
}

void line_flush(void* user) { flush_now(line_of(user)); }

uint64_t line_taken(void* user) { return taken_now(line_of(user)); }

void line_close(void* user) {
    StreamLine* s = &line_of(user);
    end_of_call(*s);
    drain_output(*s);
    lose_connection(*s);
    if (s->kind == LineKind::tty || s->kind == LineKind::stdio) close_tty(*s);
    if (s->saved_flags_in >= 0) ::fcntl(s->in_fd, F_SETFL, s->saved_flags_in);
    if (s->saved_flags_out >= 0 && s->out_fd != s->in_fd) ::fcntl(s->out_fd, F_SETFL, s->saved_flags_out);
    if (s->kind != LineKind::stdio) {
        if (s->out_fd >= 0 && s->out_fd != s->in_fd) ::close(s->out_fd);
        if (s->in_fd >= 0) ::close(s->in_fd);
    }
    s->coder.release(s->coder.user);
    delete s;
}

void ready(short, void* user) { line_poll(user); }

int make_nonblocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return flags;
}

// --- Opening ------------------------------------------------------------------------------------

bool parse_number(const std::string& text, long low, long high, long& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value >= low && value <= high;
}

}  // namespace

bool descriptor_closes_for_good(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    if (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode)) return true;
    // A pty's terminal end (majors 136-143): once the host closes the other end, it is hung up for
    // good; a new pty would be another device. A serial device may get its carrier back.
    return S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

SerialLine stream_line(StreamLine* s) {
    s->open = true;
    s->saved_flags_in = make_nonblocking(s->in_fd);
    if (s->out_fd != s->in_fd) s->saved_flags_out = make_nonblocking(s->out_fd);
    s->in_wait = add_wait_fd(s->in_fd, POLLIN, ready, s);
    update_modem_bits(*s);
    int protocol = 0;
    socklen_t size = sizeof protocol;
    s->send_queue_known = s->kind == LineKind::socket &&
                          ::getsockopt(s->out_fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) == 0 &&
                          protocol == IPPROTO_TCP;
    if (s->telnet) {
        std::string hello;
        telnet_start(s->telnet_state, hello);
        put_raw(*s, hello.data(), hello.size());
        flush_now(*s);
        s->terminal_deadline_ms = monotonic_ms() + terminal_answer_wait_ms;
    }
    SerialLine line;
    line.user = s;
    line.read = line_read;
    line.write = line_write;
    line.carrier = line_carrier;
    line.clear_to_send = line_clear_to_send;
    line.set_dtr = line_set_dtr;
    line.poll = line_poll;
    line.flush = line_flush;
    line.close = line_close;
    line.write_room = line_write_room;
    line.taken = line_taken;
    line.changes = &s->changes;
    line.far_end_gone = line_far_end_gone;
    return line;
}

bool open_line(const std::string& value, int index, const LineHooks& hooks, SerialLine& line,
               std::string& error) {
    line = SerialLine{};
    std::string where = value;
    bool telnet_option = false, raw_option = false, utf8_option = false, cp437_option = false;
    bool rlogin_option = false;
    size_t comma = where.find(',');
    if (comma != std::string::npos) {
        std::string options = where.substr(comma + 1);
        where.resize(comma);
        size_t at = 0;
        while (at <= options.size()) {
            size_t end = options.find(',', at);
            if (end == std::string::npos) end = options.size();
            std::string option = options.substr(at, end - at);
            if (option == "telnet") telnet_option = true;
            else if (option == "raw") raw_option = true;
            else if (option == "rlogin") rlogin_option = true;
            else if (option == "utf8") utf8_option = true;
            else if (option == "cp437") cp437_option = true;
            else {
                error = "unknown line option \"" + option + "\"";
                return false;
            }
            at = end + 1;
        }
    }
    if (utf8_option && cp437_option) {
        error = "line options utf8 and cp437 exclude each other";
        return false;
    }
    if (rlogin_option && telnet_option) {
        error = "line options rlogin and telnet exclude each other";
        return false;
    }
    if (where == "none" || where.empty()) return true;

    auto* s = new StreamLine;
    s->hooks = hooks;
    bool opened = false;
    bool telnet_default = false;
    if (where.rfind("tcp-listen:", 0) == 0) {
        opened = open_tcp_listen(where.substr(11), index, *s, error);
        telnet_default = true;
    } else if (where.rfind("tcp:", 0) == 0) {
        opened = open_tcp_connect(where.substr(4), *s, error);
        telnet_default = true;
    } else if (where.rfind("fd:", 0) == 0) {
        long fd;
        struct stat st;
        if (!parse_number(where.substr(3), 0, 65535, fd) || ::fstat(int(fd), &st) != 0) {
            error = "\"" + where + "\" is not an open descriptor";
        } else {
            s->in_fd = s->out_fd = int(fd);
            s->kind = S_ISSOCK(st.st_mode) ? LineKind::socket : LineKind::pipe;
            s->closes_for_good = descriptor_closes_for_good(s->in_fd);
            opened = true;
        }
    } else if (where == "stdio") {
        s->kind = LineKind::stdio;
        s->in_fd = 0;
        s->out_fd = 1;
        s->closes_for_good = descriptor_closes_for_good(0);
        opened = true;
        // A host's pty starts cooked and echoing: the door reads keys one by one and echoes them
        // itself, so the terminal goes raw until the line closes.
        if (::isatty(0) == 1 && ::tcgetattr(0, &s->saved_termios) == 0) {
            s->termios_saved = true;
            set_raw(0, s->saved_termios, 0);
        }
    } else if (where.rfind("/dev/", 0) == 0) {
        opened = open_tty(where, *s, error);
    } else {
        error = "unknown line \"" + where + "\" (none, tcp-listen:, tcp:, fd:, stdio or /dev/...)";
    }
    if (!opened) {
        delete s;
        return false;
    }
    s->rlogin = rlogin_option;
    s->telnet = telnet_option || (telnet_default && !raw_option && !rlogin_option);
    s->coder = hooks.make_coder ? hooks.make_coder(utf8_option) : plain_coder;
    s->coded_plainly = s->coder.plain(s->coder.user);
    s->choose_by_terminal = s->telnet && !utf8_option && !cp437_option;
    line = stream_line(s);
    return true;
}

}  // namespace pc::host
