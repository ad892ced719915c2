// Program execution (4Bh) and the exit code it leaves (4Dh), with the hooks that hand the
// terminal to the child and take it back.
#include "pc/dos.h"
#include "pc/dos_services.h"

namespace pc {

namespace {

constexpr int hook_limit = 8;
struct ExecHooks {
    void (*before)();
    void (*after)();
};
ExecHooks exec_hooks[hook_limit];  // added by the pieces that own the terminal
int exec_hook_count = 0;

}  // namespace

void add_exec_hooks(void (*before)(), void (*after)()) {
    for (int i = 0; i < exec_hook_count; ++i)
        if (exec_hooks[i].before == before && exec_hooks[i].after == after) return;
    if (exec_hook_count < hook_limit) exec_hooks[exec_hook_count++] = {before, after};
}

}  // namespace pc
