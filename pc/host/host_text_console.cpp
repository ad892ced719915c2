// The host side of the text console: standard input and output as they are, no terminal modes
// changed (a terminal stays in its line mode, which echoes and edits the typed answer).
#include "pc/host/host_text_console.h"

#include <errno.h>
#include <unistd.h>

namespace pc::host {

bool text_stdout_is_terminal() {
    return isatty(1) == 1;
}
bool text_stdin_is_terminal() {
    return isatty(0) == 1;
}

int text_read_stdin_byte(char& byte) {
    for (;;) {
        ssize_t n = ::read(0, &byte, 1);
        if (n == 1) return 1;
        if (n < 0 && errno == EINTR) continue;
        return 0;
    }
}

}  // namespace pc::host
