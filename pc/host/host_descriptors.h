// What a descriptor that the process inherited is: closed, a socket, a terminal, a pipe or
// anything else (a file, a directory, a device that is no terminal). Only descriptors that were
// open when the program was loaded count as inherited: one the machine opened itself (its wake-up
// pipe, a file) is closed as far as a drop file's handle goes.
#pragma once

namespace pc::host {

enum class DescriptorKind : unsigned char { closed, socket, terminal, pipe, other };
DescriptorKind descriptor_kind(long fd);

// Tests: counts `fd`, opened after load, as inherited.
void take_descriptor_as_inherited(long fd);

}  // namespace pc::host
