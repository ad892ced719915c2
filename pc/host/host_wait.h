// Host descriptors that the time slice's poll() watches. Only pc/host/ files register here.
#pragma once
#include <cstdint>

namespace pc::host {

using ReadyFn = void (*)(short revents, void* user);

// Watches fd for the poll() events given; ready runs from the time slice when any arrive.
// Returns an id for wait_fd_events and remove_wait_fd.
int add_wait_fd(int fd, short events, ReadyFn ready, void* user);
void wait_fd_events(int id, short events);  // change what is watched (POLLOUT while output is held)
void remove_wait_fd(int id);

// The time slice's sleep: poll()s the watched descriptors for at most timeout_us microseconds
// (0: only look) and runs the ready callbacks. Called by pc/wait.cpp.
void wait_fds(uint64_t timeout_us);

}  // namespace pc::host
