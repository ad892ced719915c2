// The real serial device back-end: a modem on /dev/tty..., reached through termios. Carrier is the
// DCD line, DTR the DTR line, CTS the CTS line. The device is put in raw mode at its current speed
// (PCBoard set the speed before it started the door) and given back as it was found. A pty has no
// modem lines: it then acts as a pipe, with carrier until the other side goes away.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/host/host_line_stream.h"

namespace pc::host {

void set_raw(int fd, const termios& saved, tcflag_t control_flags) {
    termios raw = saved;
    ::cfmakeraw(&raw);
    raw.c_cflag |= control_flags;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &raw);
}

bool open_tty(const std::string& path, StreamLine& s, std::string& error) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (::tcgetattr(fd, &s.saved_termios) != 0) {
        error = path + " is not a terminal device";
        ::close(fd);
        return false;
    }
    s.termios_saved = true;
    // Reads go on without carrier: DCD is watched, not obeyed.
    set_raw(fd, s.saved_termios, CLOCAL | CREAD);
    int bits = 0;
    s.modem_lines = ::ioctl(fd, TIOCMGET, &bits) == 0;
    s.kind = LineKind::tty;
    s.in_fd = s.out_fd = fd;
    return true;
}

void close_tty(StreamLine& s) {
    if (s.termios_saved && s.in_fd >= 0) ::tcsetattr(s.in_fd, TCSADRAIN, &s.saved_termios);
}

}  // namespace pc::host
