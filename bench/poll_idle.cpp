// The idle benchmark's reference for a wake-up: a process that sleeps in poll() and wakes once a
// second, doing nothing else, until it is ended.
#include <poll.h>

int main() {
    for (;;) poll(nullptr, 0, 1000);
}
