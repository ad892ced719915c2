// int 21h: the DOS services the kit and acindex call, dispatched by AH, and the test face's
// injected failures.
//
// Sections: injected failures / dispatch / start and stop.
#include "pc/dos.h"

#include "pc/dos_services.h"
#include "pc/machine.h"

namespace pc {

namespace {

// --- injected failures ---------------------------------------------------------------------------

struct Faults {
    uint16_t error[256] = {};     // per AH: the DOS error the next calls fail with
    int times[256] = {};          // per AH: how many calls are still to fail
    bool short_armed = false;     // dos_short_write: the next file write is cut to short_bytes
    uint16_t short_bytes = 0;
    bool full_armed = false;      // dos_disk_full_after: room_bytes more, then short writes
    uint32_t room_bytes = 0;
};
Faults faults;  // set by the test face, consumed by int21 and the file writes

bool started = false;  // dos_start has run (int21 starts DOS itself when called first)

bool injected_failure(Regs& r) {
    uint8_t f = r.ah();
    if (faults.times[f] <= 0) return false;
    --faults.times[f];
    dos::fail(r, faults.error[f]);
    return true;
}

}  // namespace

namespace dos {

uint32_t write_allowance(uint32_t requested) {
    uint32_t allowed = requested;
    if (faults.short_armed) {
        faults.short_armed = false;
        if (faults.short_bytes < allowed) allowed = faults.short_bytes;
    }
    if (faults.full_armed && faults.room_bytes < allowed) allowed = faults.room_bytes;
    return allowed;
}

void count_written(uint32_t written) {
    if (faults.full_armed) faults.room_bytes -= written <= faults.room_bytes ? written : faults.room_bytes;
}

}  // namespace dos

// --- dispatch ------------------------------------------------------------------------------------

void int21(Regs& r) {
    if (!started) dos_start();
    if (injected_failure(r)) return;
    switch (r.ah()) {
        case 0x0E: return dos::select_drive(r);
        case 0x19: return dos::get_drive(r);
        case 0x1A: return dos::set_dta(r);
        case 0x3B: return dos::change_directory(r);
        case 0x3C: return dos::create_file(r);
        case 0x3D: return dos::open_file(r);
        case 0x3E: return dos::close_file(r);
        case 0x3F: return dos::read_file(r);
        case 0x40: return dos::write_file(r);
        case 0x41: return dos::delete_file(r);
        case 0x42: return dos::seek_file(r);
        case 0x44: return dos::device_information(r);
        case 0x47: return dos::get_directory(r);
        case 0x4E: return dos::find_first(r);
        case 0x56: return dos::rename_file(r);
        case 0x5C: return dos::lock_region(r);
        default: return dos::fail(r, dos_invalid_function);
    }
}

// --- start and stop ------------------------------------------------------------------------------

void dos_start() {
    started = true;
    dos::paths_start();
    dos::files_start();
}

void dos_stop() {
    if (!started) return;
    dos::files_stop();
    started = false;
}

}  // namespace pc

namespace pc::test {

void dos_fail(uint8_t function, uint16_t error, int times) {
    faults.error[function] = error;
    faults.times[function] = times;
}

void dos_short_write(uint16_t bytes) {
    faults.short_armed = true;
    faults.short_bytes = bytes;
}

void dos_disk_full_after(uint32_t bytes) {
    faults.full_armed = true;
    faults.room_bytes = bytes;
}

void dos_reset_faults() { faults = Faults(); }

}  // namespace pc::test
