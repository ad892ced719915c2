// Descriptor checks by fstat and isatty; nothing is read, written or changed.
#include "pc/host/host_descriptors.h"

#include <sys/stat.h>
#include <unistd.h>

namespace pc::host {

DescriptorKind descriptor_kind(long fd) {
    if (fd < 0 || fd > 65535) return DescriptorKind::closed;
    struct stat st;
    if (::fstat(int(fd), &st) != 0) return DescriptorKind::closed;
    if (S_ISSOCK(st.st_mode)) return DescriptorKind::socket;
    if (S_ISFIFO(st.st_mode)) return DescriptorKind::pipe;
    if (::isatty(int(fd)) == 1) return DescriptorKind::terminal;
    return DescriptorKind::other;
}

}  // namespace pc::host
