#include "pc/host/host_stdout.h"

#include <cerrno>
#include <unistd.h>

namespace pc::host {

void write_stdout(const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(1, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes += n;
        length -= size_t(n);
    }
}

}  // namespace pc::host
