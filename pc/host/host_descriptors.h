// What a descriptor that the process inherited is: closed, a socket, a terminal, a pipe or
// anything else (a file, a directory, a device that is no terminal).
#pragma once

namespace pc::host {

enum class DescriptorKind : unsigned char { closed, socket, terminal, pipe, other };
DescriptorKind descriptor_kind(long fd);

}  // namespace pc::host
