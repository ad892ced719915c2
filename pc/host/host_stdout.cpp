#include "pc/host/host_stdout.h"

#include <cerrno>
#include <unistd.h>

namespace pc::host {

void write_stdout(const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(1, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // standard output gone: nothing more can be shown
        bytes += n;
        length -= size_t(n);
    }
}

}  // namespace pc::host
