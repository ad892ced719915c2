// The descriptors the time slice sleeps on, and the sleep itself (ppoll with a microsecond
// time-out, so that a fast virtual clock's short ticks are not rounded up to whole milliseconds).
#include "pc/host/host_wait.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace pc::host {

namespace {

constexpr int max_wait_fds = 32;

struct WaitFd {
    int fd = -1;            // -1: the slot is free
    short events = 0;       // what poll() watches (wait_fd_events changes it)
    ReadyFn ready = nullptr;
    void* user = nullptr;
    unsigned serial = 0;    // bumped whenever the slot is taken, so a stale poll result is ignored
};
WaitFd slots[max_wait_fds];  // add_wait_fd / remove_wait_fd; the id is the slot index

}  // namespace

int add_wait_fd(int fd, short events, ReadyFn ready, void* user) {
    for (int i = 0; i < max_wait_fds; ++i) {
        if (slots[i].fd < 0) {
            slots[i].fd = fd;
            slots[i].events = events;
            slots[i].ready = ready;
            slots[i].user = user;
            ++slots[i].serial;
            return i;
        }
    }
    return -1;
}

void wait_fd_events(int id, short events) {
    if (id >= 0 && id < max_wait_fds && slots[id].fd >= 0) slots[id].events = events;
}

void remove_wait_fd(int id) {
    if (id >= 0 && id < max_wait_fds) {
        slots[id].fd = -1;
        slots[id].ready = nullptr;
    }
}

void wait_fds(uint64_t timeout_us) {
    pollfd fds[max_wait_fds];
    int slot_of[max_wait_fds];
    unsigned serial_of[max_wait_fds];
    nfds_t count = 0;
    for (int i = 0; i < max_wait_fds; ++i) {
        if (slots[i].fd < 0 || slots[i].events == 0) continue;
        fds[count] = pollfd{slots[i].fd, slots[i].events, 0};
        slot_of[count] = i;
        serial_of[count] = slots[i].serial;
        ++count;
    }
    timespec timeout{time_t(timeout_us / 1000000u), long(timeout_us % 1000000u) * 1000};
    int n = ppoll(fds, count, &timeout, nullptr);
    if (n <= 0) return;  // time-out, or a signal (whose handler has already noted what it means)
    for (nfds_t k = 0; k < count; ++k) {
        if (fds[k].revents == 0) continue;
        WaitFd& w = slots[slot_of[k]];
        // A callback that ran before may have removed or replaced this one.
        if (w.fd != fds[k].fd || w.serial != serial_of[k] || w.ready == nullptr) continue;
        w.ready(fds[k].revents, w.user);
    }
}

}  // namespace pc::host
