// Program execution (4Bh) and the exit code it leaves (4Dh), with the hooks that hand the
// terminal to the child and take it back.
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/dos_services.h"
#include "pc/host/host_exec.h"
#include "pc/host/host_files.h"
#include "pc/wait.h"

namespace pc {

namespace {

constexpr int hook_limit = 8;
struct ExecHooks {
    void (*before)();
    void (*after)();
};
ExecHooks exec_hooks[hook_limit];  // added by the pieces that own the terminal
int exec_hook_count = 0;
uint16_t child_status = 0;  // 4Dh's AX: AH how the last child ended, AL its code

// The tail split at blanks; no quoting, no expansion: the words reach the program as typed.
void split_tail(const uint8_t* tail, std::vector<std::string>& arguments) {
    if (tail == nullptr) return;
    std::string word;
    for (int i = 1; i <= tail[0] && tail[i] != '\r'; ++i) {
        char c = char(tail[i]);
        if (c == ' ' || c == '\t') {
            if (!word.empty()) arguments.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) arguments.push_back(word);
}

}  // namespace

void add_exec_hooks(void (*before)(), void (*after)()) {
    for (int i = 0; i < exec_hook_count; ++i)
        if (exec_hooks[i].before == before && exec_hooks[i].after == after) return;
    if (exec_hook_count < hook_limit) exec_hooks[exec_hook_count++] = {before, after};
}

namespace dos {

// 4Bh AL=0: the before-wait hooks flush what is pending, then the `before` hooks run in the
// order they were added; the `after` hooks run in the reverse order, whether or not the program
// started.
void exec(Regs& r) {
    if (r.al() != 0) return fail(r, dos_invalid_function);
    const char* name = static_cast<const char*>(r.ds_dx);
    ResolvedPath path = resolve(name);
    // COMSPEC usually holds a host path ("/bin/bash", the SHELL fallback): when a drive maps to
    // a directory of its own, "/bin/bash" read as a DOS name lies under that directory, so a
    // name with a leading '/' that DOS does not find is taken as the host's path itself.
    if ((path.error != 0 || host::stat_entry(path.host).kind != host::EntryKind::file) &&
        name != nullptr && name[0] == '/' && host::stat_entry(name).kind == host::EntryKind::file) {
        path = ResolvedPath();
        path.host = name;
    }
    if (path.error != 0) return fail(r, path.error);
    if (path.device != Device::none || host::stat_entry(path.host).kind != host::EntryKind::file)
        return fail(r, dos_file_not_found);
    std::vector<std::string> arguments{path.host};
    if (r.es_bx != nullptr)
        split_tail(static_cast<const ExecParameterBlock*>(r.es_bx)->command_tail, arguments);

    run_before_wait_hooks();  // coalesced output and the screen reach the host first
    for (int i = 0; i < exec_hook_count; ++i)
        if (exec_hooks[i].before != nullptr) exec_hooks[i].before();
    host::ChildResult child =
        host::run_child(path.host, arguments, host_directory_of(current_drive()));
    for (int i = exec_hook_count - 1; i >= 0; --i)
        if (exec_hooks[i].after != nullptr) exec_hooks[i].after();

    if (!child.started) return fail(r, dos_file_not_found);
    child_status = uint16_t((child.signalled ? 0x0100 : 0) | child.exit_code);
    succeed(r);
}

// 4Dh: the last child's code, once (DOS clears it after the first read).
void child_exit_code(Regs& r) {
    r.ax = child_status;
    child_status = 0;
    succeed(r);
}

}  // namespace dos

}  // namespace pc
