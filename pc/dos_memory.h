// The DOS memory arena that int 21h functions 48h/49h/4Ah allocate from, in 16-byte paragraphs.
// Its size comes from MOS_DOS_MEMORY. A segment handed out maps to host memory through linear().
#pragma once
#include <cstddef>
#include <cstdint>

#include "pc/regs.h"

namespace pc {

void* linear(FarPtr address);  // host address of segment:offset inside the arena; null for null

namespace test {
void dos_memory_set_size(size_t bytes);  // a fresh arena of this size
uint16_t dos_memory_last_request_paragraphs();  // BX of the last 48h call
}  // namespace test

}  // namespace pc
