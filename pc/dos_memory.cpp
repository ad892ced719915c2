// The DOS memory arena: paragraph blocks for 48h, 49h and 4Ah, and linear() to reach them.
//
// The arena is one host allocation of MOS_DOS_MEMORY bytes (640 KiB by default, from 64 KiB to
// what 16-bit segments can reach above the base, rounded down to whole paragraphs). Segment base_segment is its first paragraph. The
// block list is kept beside the arena, not in memory control blocks inside it, so a program that
// writes past its block damages only its own data, never the chain; error 7 cannot happen.
#include "pc/dos_memory.h"

#include <cstdint>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/dos_services.h"
#include "pc/settings.h"

namespace pc {

namespace {

constexpr uint16_t base_segment = 0x1000;
constexpr size_t default_bytes = 640 * 1024;
constexpr size_t largest_bytes = size_t(0x10000 - base_segment) * 16;
constexpr size_t smallest_setting_bytes = 64 * 1024;  // the smallest arena MOS_DOS_MEMORY may ask for

struct Block {
    uint32_t first;       // paragraph index inside the arena
    uint32_t paragraphs;  // its size
};

// The bytes, sized by memory_start or the test face. Blocks start on a cache line of the host
// (the storage is over-allocated and the arena begins at the first 64-byte boundary in it), so
// the host copies into a DOS block at full speed.
std::vector<uint8_t> arena_storage;
uint8_t* arena_base = nullptr;
size_t arena_size = 0;
std::vector<Block> blocks;   // blocks in use, sorted by first paragraph
uint16_t last_request = 0;   // BX of the last 48h, for the test face
bool sized = false;          // the arena has been given its size

uint32_t arena_paragraphs() {
    return uint32_t(arena_size / 16);
}

void make_arena(size_t bytes) {
    if (bytes > largest_bytes) bytes = largest_bytes;
    arena_size = bytes & ~size_t(15);
    arena_storage.assign(arena_size + 64, 0);
    uintptr_t start = reinterpret_cast<uintptr_t>(arena_storage.data());
    arena_base = arena_storage.data() + ((64 - start % 64) % 64);
    blocks.clear();
    sized = true;
}

void ensure_arena() {
    dos::memory_start();
}

// The free gap after block index i (or from the start when i is -1), in paragraphs.
uint32_t gap_after(long i) {
    uint32_t from = i < 0 ? 0 : blocks[size_t(i)].first + blocks[size_t(i)].paragraphs;
    uint32_t to = size_t(i + 1) < blocks.size() ? blocks[size_t(i + 1)].first : arena_paragraphs();
    return to - from;
}

long block_of(uint16_t segment) {
    for (size_t i = 0; i < blocks.size(); ++i)
        if (uint32_t(base_segment) + blocks[i].first == segment) return long(i);
    return -1;
}

}  // namespace

namespace dos {

// Sizes the arena from MOS_DOS_MEMORY, once: a size the test face gave stays.
void memory_start() {
    if (sized) return;
    size_t bytes = default_bytes;
    std::string value = setting("MOS_DOS_MEMORY");
    if (!value.empty()) {
        uint64_t n = 0;
        if (!decimal_setting(value, smallest_setting_bytes, largest_bytes, n))
            refuse_setting("MOS_DOS_MEMORY", value,
                           "is not a memory size in bytes (" + std::to_string(smallest_setting_bytes) + " to " +
                               std::to_string(largest_bytes) + ")");
        bytes = size_t(n);
    }
    make_arena(bytes);
}

// 48h: BX paragraphs; AX the segment. The first gap large enough is taken. On failure AX is 8 and
// BX the largest block there is room for.
void allocate(Regs& r) {
    ensure_arena();
    last_request = r.bx;
    uint32_t want = r.bx == 0 ? 1 : r.bx, largest = 0;  // even an empty block has its own segment
    for (long i = -1; i < long(blocks.size()); ++i) {
        uint32_t gap = gap_after(i);
        if (gap >= want) {
            uint32_t first = i < 0 ? 0 : blocks[size_t(i)].first + blocks[size_t(i)].paragraphs;
            blocks.insert(blocks.begin() + (i + 1), Block{first, want});
            r.ax = uint16_t(base_segment + first);
            return succeed(r);
        }
        if (gap > largest) largest = gap;
    }
    r.bx = uint16_t(largest > 0xFFFF ? 0xFFFF : largest);
    fail(r, dos_not_enough_memory);
}

// 49h: ES the block's segment. A segment that is not a block's is error 9.
void release(Regs& r) {
    ensure_arena();
    long i = block_of(r.es);
    if (i < 0) return fail(r, dos_invalid_block);
    blocks.erase(blocks.begin() + i);
    succeed(r);
}

// 4Ah: ES the block, BX its new size in paragraphs; it grows in place only. When there is no
// room, AX is 8 and BX the most the block can have.
void resize(Regs& r) {
    ensure_arena();
    long i = block_of(r.es);
    if (i < 0) return fail(r, dos_invalid_block);
    Block& b = blocks[size_t(i)];
    uint32_t most = b.paragraphs + gap_after(i);
    if (r.bx > most) {
        r.bx = uint16_t(most > 0xFFFF ? 0xFFFF : most);
        return fail(r, dos_not_enough_memory);
    }
    b.paragraphs = r.bx == 0 ? 1 : r.bx;
    succeed(r);
}

}  // namespace dos

// Any address inside the arena maps, as real mode would let a program reach it; an address
// outside it (or the null address) is null.
void* linear(FarPtr address) {
    if (address.is_null()) return nullptr;
    ensure_arena();
    if (address.segment < base_segment) return nullptr;
    size_t at = size_t(address.segment - base_segment) * 16 + address.offset;
    if (at >= arena_size) return nullptr;
    return arena_base + at;
}

namespace test {

void dos_memory_set_size(size_t bytes) {
    make_arena(bytes);
}
uint16_t dos_memory_last_request_paragraphs() {
    return last_request;
}

}  // namespace test

}  // namespace pc
