// A child process for DOS's program execution: fork, execv of the program path itself, wait.
//
// The arguments go to the program as they are; no shell ever sees them, so nothing a caller or
// a file supplies can change what runs. A pipe that closes on exec tells the parent whether the
// exec itself worked, so a program that cannot start is an error rather than exit code 127.
#include "pc/host/host_exec.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "pc/host/host_errors.h"
#include "pc/host/host_files.h"

namespace pc::host {

namespace {

// The door ignores SIGINT and may ignore others; a child must not inherit that (an ignored
// signal stays ignored across exec, and the sysop's Ctrl-C in the shell would do nothing).
void child_defaults() {
    const int reset[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP, SIGPIPE,
                         SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU};
    for (int s : reset) ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The door's own descriptors (the caller's socket, the serial device, its files) stay with the
// door: the shell gets only stdin, stdout and stderr.
void close_door_descriptors(int keep) {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    long most = ::sysconf(_SC_OPEN_MAX);
    if (most < 0 || most > 65536) most = 65536;
    for (int fd = 3; fd < most; ++fd)
        if (fd != keep) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

ChildResult run_child(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& directory) {
    ChildResult result;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        result.error = error_of(errno);
        return result;
    }
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) {
        result.error = error_of(errno);
        ::close(report[0]);
        ::close(report[1]);
        return result;
    }
    if (pid == 0) {
        ::close(report[0]);
        child_defaults();
        close_door_descriptors(report[1]);
        if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
            // Runs where the door was started instead; the program itself still starts.
        }
        ::execv(program.c_str(), argv.data());
        int failure = errno;
        ssize_t ignored = ::write(report[1], &failure, sizeof failure);
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    int failure = 0;
    ssize_t n;
    do n = ::read(report[0], &failure, sizeof failure);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);

    int status = 0;
    pid_t waited;
    do waited = ::waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (n == sizeof failure) {
        result.error = error_file_not_found;  // whatever kept it from starting, DOS says error 2
        return result;
    }
    result.started = true;
    if (waited == pid && WIFSIGNALED(status)) {
        result.signalled = true;
        result.exit_code = uint8_t(WTERMSIG(status));
    } else if (waited == pid && WIFEXITED(status)) {
        result.exit_code = uint8_t(WEXITSTATUS(status));
    }
    return result;
}

}  // namespace pc::host
