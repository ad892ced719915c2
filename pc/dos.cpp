// int 21h: the DOS services the kit and acindex call, dispatched by AH, and the test face's
// injected failures.
//
// Sections: injected failures / dispatch / start and stop.
#include "pc/dos.h"

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/dos_services.h"
#include "pc/machine.h"
#include "pc/runtime.h"

namespace pc {

namespace {

// --- injected failures ---------------------------------------------------------------------------

struct Faults {
    uint16_t error[256] = {};  // per AH: the DOS error the next calls fail with
    int times[256] = {};       // per AH: how many calls are still to fail
    int passes[256] = {};      // per AH: how many calls still succeed before those fail
    bool short_armed = false;  // dos_short_write: the next file write is cut to short_bytes
    uint16_t short_bytes = 0;
    bool full_armed = false;  // dos_disk_full_after: room_bytes more, then short writes
    uint32_t room_bytes = 0;
};
Faults faults;  // set by the test face, consumed by int21 and the file writes

bool started = false;     // dos_start has run (int21 starts DOS itself when called first)
bool break_check = true;  // 33h's Ctrl-Break checking flag, kept for its readers only: the
                          // machine never breaks a program on Ctrl-C

bool injected_failure(Regs& r) {
    uint8_t f = r.ah();
    if (faults.times[f] <= 0) return false;
    if (faults.passes[f] > 0) {
        --faults.passes[f];
        return false;
    }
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
    if (faults.full_armed)
        faults.room_bytes -= written <= faults.room_bytes ? written : faults.room_bytes;
}

}  // namespace dos

// --- date, time, vectors, break flag -------------------------------------------------------------

namespace {

// 2Ah: CX year, DH month, DL day, AL day of the week (0 Sunday).
void get_date(Regs& r) {
    DosDateTime now = clock_now();
    r.cx = now.year;
    r.set_dh(now.month);
    r.set_dl(now.day);
    r.set_al(now.day_of_week);
    dos::succeed(r);
}

// 2Ch: CH hour, CL minute, DH second, DL hundredths.
void get_time(Regs& r) {
    DosDateTime now = clock_now();
    r.set_ch(now.hour);
    r.set_cl(now.minute);
    r.set_dh(now.second);
    r.set_dl(now.hundredths);
    dos::succeed(r);
}

// 25h: AL the vector, the handler through Regs::ds_dx (DS:DX on the PC). 35h: AL the vector,
// the handler back through Regs::es_bx (ES:BX on the PC), null when none is installed.
void set_interrupt_vector(Regs& r) {
    set_vector(r.al(), reinterpret_cast<InterruptHandler>(r.ds_dx));
    dos::succeed(r);
}

void get_interrupt_vector(Regs& r) {
    r.es_bx = reinterpret_cast<void*>(get_vector(r.al()));
    dos::succeed(r);
}

// 33h: AL 0 get (DL), 1 set from DL, 2 exchange with DL.
void break_flag(Regs& r) {
    bool old = break_check;
    switch (r.al()) {
        case 0:
            break;
        case 1:
            break_check = r.dl() != 0;
            break;
        case 2:
            break_check = r.dl() != 0;
            break;
        default:
            return dos::fail(r, dos_invalid_function);
    }
    if (r.al() != 1) r.set_dl(old ? 1 : 0);
    dos::succeed(r);
}

}  // namespace

// --- dispatch ------------------------------------------------------------------------------------

// Every DOS call is a machine boundary: pending interrupts are delivered before it runs.
void int21(Regs& r) {
    machine_boundary();
    if (!started) dos_start();
    if (injected_failure(r)) return;
    switch (r.ah()) {
        case 0x0E:
            return dos::select_drive(r);
        case 0x19:
            return dos::get_drive(r);
        case 0x1A:
            return dos::set_dta(r);
        case 0x25:
            return set_interrupt_vector(r);
        case 0x2A:
            return get_date(r);
        case 0x2C:
            return get_time(r);
        case 0x33:
            return break_flag(r);
        case 0x35:
            return get_interrupt_vector(r);
        case 0x3B:
            return dos::change_directory(r);
        case 0x3C:
            return dos::create_file(r);
        case 0x3D:
            return dos::open_file(r);
        case 0x3E:
            return dos::close_file(r);
        case 0x3F:
            return dos::read_file(r);
        case 0x40:
            return dos::write_file(r);
        case 0x41:
            return dos::delete_file(r);
        case 0x42:
            return dos::seek_file(r);
        case 0x44:
            return dos::device_information(r);
        case 0x47:
            return dos::get_directory(r);
        case 0x48:
            return dos::allocate(r);
        case 0x49:
            return dos::release(r);
        case 0x4A:
            return dos::resize(r);
        case 0x4B:
            return dos::exec(r);
        case 0x4C:
            halt(r.al());
        case 0x4D:
            return dos::child_exit_code(r);
        case 0x4E:
            return dos::find_first(r);
        case 0x56:
            return dos::rename_file(r);
        case 0x5A:
            return dos::create_unique_file(r);
        case 0x5C:
            return dos::lock_region(r);
        case 0x68:
            return dos::commit_file(r);
        case 0xE4:
            r.set_al(0);
            return dos::succeed(r);  // no other multitasker answers
        default:
            return dos::fail(r, dos_invalid_function);
    }
}

// --- start and stop ------------------------------------------------------------------------------

void dos_start() {
    started = true;
    dos::paths_start();
    dos::files_start();
    dos::memory_start();
}

void dos_stop() {
    if (!started) return;
    dos::files_stop();
    started = false;
}

}  // namespace pc

namespace pc::test {

void dos_fail(uint8_t function, uint16_t error, int times, int after) {
    faults.error[function] = error;
    faults.times[function] = times;
    faults.passes[function] = after;
}

void dos_short_write(uint16_t bytes) {
    faults.short_armed = true;
    faults.short_bytes = bytes;
}

void dos_disk_full_after(uint32_t bytes) {
    faults.full_armed = true;
    faults.room_bytes = bytes;
}

void dos_reset_faults() {
    faults = Faults();
}

}  // namespace pc::test
