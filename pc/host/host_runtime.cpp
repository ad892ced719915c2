// The host side of the run time: ending the process, standard error, the code address of a
// fault, and the signals: faults become run-time errors (on an alternate stack, so that a stack
// overflow is caught too), SIGHUP and SIGTERM are a hang-up, SIGINT and SIGPIPE are ignored.
#include "pc/host/host_runtime.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "pc/host/host_wait.h"

namespace pc::host {

namespace {

volatile sig_atomic_t hangup = 0;  // SIGHUP or SIGTERM seen (lock-free: the handler sets it)
volatile sig_atomic_t fault_depth = 0;  // fault handlers entered and not left
FaultFn fault_handler = nullptr;   // install_signal_handling
int wake_pipe[2] = {-1, -1};       // self-pipe: a hang-up wakes the time slice's poll()

// Large enough for the exit chain, which runs on it after a fault (sanitizer builds need more).
alignas(16) unsigned char fault_stack[512 * 1024];

void drain_wake_pipe(short, void*) {
    char buffer[64];
    while (read(wake_pipe[0], buffer, sizeof buffer) > 0) {
    }
}

void on_hangup(int) {
    int saved = errno;
    hangup = 1;
    if (wake_pipe[1] >= 0) {
        char byte = 'H';
        ssize_t ignored = write(wake_pipe[1], &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

const void* faulting_pc(void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return nullptr;
#endif
}

void on_fault(int signal_number, siginfo_t*, void* context) {
    int code = signal_number == SIGFPE ? 200 : 216;
    // The handler is entered again (SA_NODEFER) when the exit chain faults; past the second time
    // even restoring the terminal has failed, and only ending the process is left.
    fault_depth = fault_depth + 1;
    if (fault_depth > 2 || fault_handler == nullptr) _exit(code);
    fault_handler(code, faulting_pc(context));
    _exit(code);
}

}  // namespace

void exit_process(int code, bool immediate) {
    if (immediate) _exit(code);
    std::exit(code);
}

void write_stderr(const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = write(2, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= size_t(n);
    }
}

uintptr_t code_offset(const void* address) {
    Dl_info info{};
    if (address != nullptr && dladdr(address, &info) != 0 && info.dli_fbase != nullptr)
        return reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase);
    return reinterpret_cast<uintptr_t>(address);
}

void install_signal_handling(FaultFn fault) {
    fault_handler = fault;

    stack_t alternate{};
    alternate.ss_sp = fault_stack;
    alternate.ss_size = sizeof fault_stack;
    sigaltstack(&alternate, nullptr);

    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
    sigaction(SIGFPE, &action, nullptr);

    struct sigaction ignore{};
    sigemptyset(&ignore.sa_mask);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, nullptr);
    sigaction(SIGPIPE, &ignore, nullptr);

    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) == 0)
        add_wait_fd(wake_pipe[0], POLLIN, drain_wake_pipe, nullptr);

    struct sigaction hang{};
    sigemptyset(&hang.sa_mask);
    hang.sa_handler = on_hangup;
    hang.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &hang, nullptr);
    sigaction(SIGTERM, &hang, nullptr);
}

bool hangup_flag() { return hangup != 0; }

void set_hangup_flag_for_test(bool raised) { hangup = raised ? 1 : 0; }

}  // namespace pc::host
