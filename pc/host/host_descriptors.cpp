// Descriptor checks by fstat and isatty; nothing is read, written or changed. The descriptors
// open at load time are noted once, by a static initialiser, before any code of the machine runs.
#include "pc/host/host_descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bitset>

namespace pc::host {

namespace {

constexpr long noted_limit = 1024;  // beyond this, a descriptor is taken as it stands
std::bitset<noted_limit> inherited;

bool note_inherited() {
    for (long fd = 0; fd < noted_limit; ++fd)
        if (::fcntl(int(fd), F_GETFD) != -1) inherited.set(size_t(fd));
    return true;
}

const bool noted_at_load = note_inherited();

}  // namespace

DescriptorKind descriptor_kind(long fd) {
    if (fd < 0 || fd > 65535) return DescriptorKind::closed;
    if (fd < noted_limit && !inherited.test(size_t(fd))) return DescriptorKind::closed;
    struct stat st;
    if (::fstat(int(fd), &st) != 0) return DescriptorKind::closed;
    if (S_ISSOCK(st.st_mode)) return DescriptorKind::socket;
    if (S_ISFIFO(st.st_mode)) return DescriptorKind::pipe;
    if (::isatty(int(fd)) == 1) return DescriptorKind::terminal;
    return DescriptorKind::other;
}

void take_descriptor_as_inherited(long fd) {
    (void)noted_at_load;
    if (fd >= 0 && fd < noted_limit) inherited.set(size_t(fd));
}

}  // namespace pc::host
