// The register record that every BIOS and DOS service call takes, and the far address.
// A service reads its arguments from the record and leaves its results in it, as on the PC.
#pragma once
#include <cstdint>

namespace pc {

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;  // general registers
    uint16_t si = 0, di = 0, ds = 0, es = 0;  // index and segment registers
    bool carry = false;                       // CF: set by DOS on failure, AX then holds the error
    bool zero = false;                        // ZF: int 16h function 1 clears it when a key waits
    void* ds_dx = nullptr;                    // host address DS:DX stands for (names, buffers)
    void* es_bx = nullptr;                    // host address ES:BX stands for (exec parameter block)

    uint8_t al() const { return ax & 0xFF; }
    uint8_t ah() const { return ax >> 8; }
    uint8_t bl() const { return bx & 0xFF; }
    uint8_t bh() const { return bx >> 8; }
    uint8_t cl() const { return cx & 0xFF; }
    uint8_t ch() const { return cx >> 8; }
    uint8_t dl() const { return dx & 0xFF; }
    uint8_t dh() const { return dx >> 8; }
    void set_al(uint8_t v) { ax = (ax & 0xFF00) | v; }
    void set_ah(uint8_t v) { ax = (ax & 0x00FF) | (uint16_t(v) << 8); }
    void set_bl(uint8_t v) { bx = (bx & 0xFF00) | v; }
    void set_bh(uint8_t v) { bx = (bx & 0x00FF) | (uint16_t(v) << 8); }
    void set_cl(uint8_t v) { cx = (cx & 0xFF00) | v; }
    void set_ch(uint8_t v) { cx = (cx & 0x00FF) | (uint16_t(v) << 8); }
    void set_dl(uint8_t v) { dx = (dx & 0xFF00) | v; }
    void set_dh(uint8_t v) { dx = (dx & 0x00FF) | (uint16_t(v) << 8); }
};

// segment:offset. Segments of DOS memory blocks come from the DOS arena (pc/dos_memory.h).
struct FarPtr {
    uint16_t segment = 0;
    uint16_t offset = 0;
    bool is_null() const { return segment == 0 && offset == 0; }
};

}  // namespace pc
