// The program's run time: the exit chain and halt, run-time errors and their addresses, the
// command line, the program heap, and the text channels.
//
// Sections: state / error addresses / halt and the exit chain / run-time errors and faults /
// the command line / the heap / text channels / run_program / test face.
#include "pc/runtime.h"

#include <new>
#include <string>

#include "pc/dos.h"
#include "pc/host/host_runtime.h"
#include "pc/host/host_stdout.h"
#include "pc/machine.h"
#include "pc/screen.h"
#include "pc/settings.h"
#include "pc/wait.h"

namespace pc {

// --- state ---------------------------------------------------------------------------------------

ExitProc exit_proc = nullptr;  // head of the exit chain; each procedure saves and restores the old head
int exit_code = 0;             // halt's code; an exit procedure may change it before the process ends
FarPtr error_addr = {};        // set by a run-time error; an exit procedure clears it to silence the report

namespace {

void (*halt_replacement)(int code) = nullptr;  // test face: called in place of ending the process
bool fault_in_progress = false;  // a fault signal is being handled: a second one ends at once
int saved_argc = 0;              // run_program's command line
char** saved_argv = nullptr;

// --- error addresses -----------------------------------------------------------------------------

// A host code address becomes segment:offset from its distance to the start of the loaded
// executable (or library): the low 16 bits are the offset, the next 16 bits the segment. The same
// failing spot then shows the same address on every run, whatever address randomisation does.
FarPtr far_address_of(const void* code) {
    uintptr_t distance = host::code_offset(code);
    FarPtr p{uint16_t(distance >> 16), uint16_t(distance)};
    if (p.is_null()) p.offset = 1;  // the address must not read as "no error"
    return p;
}

void append_hex4(std::string& out, uint16_t value) {
    constexpr char hex[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

[[noreturn]] void run_error_at(int code, const void* where) {
    error_addr = far_address_of(where);
    halt(code);
}

}  // namespace

// --- halt and the exit chain ---------------------------------------------------------------------

void halt(int code) {
    exit_code = code;
    // Every procedure is unhooked before it runs; it may chain the next one (the one it saved),
    // or even a new one, and the loop runs whatever it leaves at the head.
    while (exit_proc != nullptr) {
        ExitProc p = exit_proc;
        exit_proc = nullptr;
        p();
    }
    if (!error_addr.is_null()) {
        std::string message = "Runtime error " + std::to_string(exit_code) + " at ";
        append_hex4(message, error_addr.segment);
        message += ':';
        append_hex4(message, error_addr.offset);
        message += ".\r\n";
        console_text_written(message);
        write_dos_stdout(message);
    }
    if (halt_replacement != nullptr) halt_replacement(exit_code);
    machine_stop();
    host::exit_process(exit_code, fault_in_progress);
}

// --- run-time errors and faults ------------------------------------------------------------------

[[gnu::noinline]] void runtime_error(int code) { run_error_at(code, __builtin_return_address(0)); }

namespace {

// From the signal handler, on the alternate stack: the fault becomes a run-time error at the
// faulting instruction. A fault while its exit chain runs ends the process at once.
void on_fault(int code, const void* fault_pc) {
    if (fault_in_progress) {
        machine_stop();
        host::exit_process(code, true);
    }
    fault_in_progress = true;
    run_error_at(code, fault_pc);
}

}  // namespace

bool hangup_signalled() { return host::hangup_flag(); }

// --- the command line ----------------------------------------------------------------------------

bool answer_help_or_version(int argc, char** argv, std::string_view usage, std::string_view version) {
    if (argc != 2 || argv == nullptr || argv[1] == nullptr) return false;
    std::string_view argument = argv[1];
    std::string_view answer;
    if (argument == "--help" || argument == "-h" || argument == "-?") {
        answer = usage;
    } else if (argument == "--version" || argument == "-V") {
        answer = version;
    } else {
        return false;
    }
    host::write_stdout(answer.data(), answer.size());
    return true;
}

int param_count() { return saved_argc > 0 ? saved_argc - 1 : 0; }

std::string_view param_str(int index) {
    if (index < 0 || index >= saved_argc || saved_argv == nullptr || saved_argv[index] == nullptr) return {};
    return saved_argv[index];
}

// --- the heap ------------------------------------------------------------------------------------
//
// A bounded arena with a free list kept in address order inside the free blocks themselves.
// heap_get takes the first block that fits (from its low end); heap_free puts the block back and
// merges it with free neighbours, so heap_max_avail is the largest block that can really be had.
// Sizes are rounded up to 16 bytes, the size of a free-list node.

namespace {

constexpr size_t heap_granule = 16;
constexpr size_t default_heap_bytes = 4u << 20;
constexpr size_t largest_heap_bytes = size_t(1) << 30;

struct FreeBlock {
    size_t size;      // bytes in this free block, a multiple of heap_granule
    FreeBlock* next;  // the next free block at a higher address, or null
};
static_assert(sizeof(FreeBlock) <= heap_granule);

struct Heap {
    unsigned char* base = nullptr;  // the arena, aligned to heap_granule; null until first use
    size_t size = 0;                // arena bytes (MOS_HEAP or test::heap_set_size)
    FreeBlock* free_list = nullptr;
};
Heap heap;  // set up at first use

size_t round_up(size_t bytes) { return bytes == 0 ? heap_granule : (bytes + heap_granule - 1) & ~(heap_granule - 1); }

void heap_reset(size_t bytes) {
    bytes &= ~(heap_granule - 1);
    if (bytes < heap_granule) bytes = heap_granule;
    if (heap.base != nullptr) ::operator delete(heap.base, std::align_val_t(heap_granule));
    heap.base = static_cast<unsigned char*>(::operator new(bytes, std::align_val_t(heap_granule)));
    heap.size = bytes;
    heap.free_list = reinterpret_cast<FreeBlock*>(heap.base);
    heap.free_list->size = bytes;
    heap.free_list->next = nullptr;
}

// MOS_HEAP: the heap's size in bytes, decimal.
size_t heap_setting() {
    std::string value = setting("MOS_HEAP");
    if (value.empty()) return default_heap_bytes;
    uint64_t bytes = 0;
    if (!decimal_setting(value, 1024, largest_heap_bytes, bytes))
        refuse_setting("MOS_HEAP", value, "is not a heap size in bytes (1024 to " + std::to_string(largest_heap_bytes) + ")");
    return size_t(bytes);
}

void heap_ready() {
    if (heap.base == nullptr) heap_reset(heap_setting());
}

}  // namespace

[[gnu::noinline]] void* heap_get(size_t bytes) {
    heap_ready();
    if (bytes <= heap.size) {
        size_t need = round_up(bytes);
        for (FreeBlock** link = &heap.free_list; *link != nullptr; link = &(*link)->next) {
            FreeBlock* block = *link;
            if (block->size < need) continue;
            if (block->size == need) {
                *link = block->next;
            } else {
                auto* rest = reinterpret_cast<FreeBlock*>(reinterpret_cast<unsigned char*>(block) + need);
                rest->size = block->size - need;
                rest->next = block->next;
                *link = rest;
            }
            return block;
        }
    }
    run_error_at(203, __builtin_return_address(0));  // heap overflow
}

[[gnu::noinline]] void heap_free(void* block, size_t bytes) {
    if (block == nullptr) return;
    heap_ready();
    auto* start = static_cast<unsigned char*>(block);
    size_t size = round_up(bytes);
    bool inside = start >= heap.base && start < heap.base + heap.size &&
                  size_t(start - heap.base) % heap_granule == 0 && size <= size_t(heap.base + heap.size - start);
    FreeBlock* prev = nullptr;
    FreeBlock* next = heap.free_list;
    if (inside) {
        while (next != nullptr && reinterpret_cast<unsigned char*>(next) < start) {
            prev = next;
            next = next->next;
        }
    }
    // A block that is not in the arena, or that overlaps free memory (freed twice, or with the
    // wrong size), would corrupt the free list: invalid pointer operation.
    if (!inside || (prev != nullptr && reinterpret_cast<unsigned char*>(prev) + prev->size > start) ||
        (next != nullptr && start + size > reinterpret_cast<unsigned char*>(next)))
        run_error_at(204, __builtin_return_address(0));
    auto* freed = reinterpret_cast<FreeBlock*>(start);
    freed->size = size;
    freed->next = next;
    if (next != nullptr && start + size == reinterpret_cast<unsigned char*>(next)) {
        freed->size += next->size;
        freed->next = next->next;
    }
    if (prev != nullptr && reinterpret_cast<unsigned char*>(prev) + prev->size == start) {
        prev->size += freed->size;
        prev->next = freed->next;
    } else if (prev != nullptr) {
        prev->next = freed;
    } else {
        heap.free_list = freed;
    }
}

size_t heap_max_avail() {
    heap_ready();
    size_t largest = 0;
    for (FreeBlock* b = heap.free_list; b != nullptr; b = b->next) {
        if (b->size > largest) largest = b->size;
    }
    return largest;
}

size_t heap_avail() {
    heap_ready();
    size_t total = 0;
    for (FreeBlock* b = heap.free_list; b != nullptr; b = b->next) total += b->size;
    return total;
}

// --- text channels -------------------------------------------------------------------------------

namespace {
TextWriter default_output = nullptr;  // set_default_output; null: DOS standard output
}

void set_default_output(TextWriter writer) { default_output = writer; }

void write_output(std::string_view text) {
    console_text_written(text);
    if (default_output != nullptr) {
        default_output(text.data(), text.size());
    } else {
        write_dos_stdout(text);
    }
}

void write_dos_stdout(std::string_view text) {
    while (!text.empty()) {
        size_t chunk = text.size() < 0xFFFF ? text.size() : 0xFFFF;
        Regs r;
        r.ax = 0x4000;
        r.bx = 1;
        r.cx = uint16_t(chunk);
        r.ds_dx = const_cast<char*>(text.data());
        int21(r);
        if (r.carry || r.ax == 0) return;  // DOS could not take it: nothing more to do here
        text.remove_prefix(r.ax < chunk ? r.ax : chunk);
    }
}

// --- run_program ---------------------------------------------------------------------------------

int run_program(int argc, char** argv, void (*program_main)()) {
    saved_argc = argc;
    saved_argv = argv;
    heap_ready();  // a bad MOS_HEAP is reported now, not at the first heap text
    host::install_signal_handling(on_fault);
    machine_start();
    program_main();
    halt(0);
}

// --- test face -----------------------------------------------------------------------------------

namespace test {

void heap_set_size(size_t bytes) { heap_reset(bytes); }

void set_halt_replacement(void (*replacement)(int code)) { halt_replacement = replacement; }

void set_hangup_signalled(bool raised) { host::set_hangup_flag_for_test(raised); }

void set_command_line(int argc, char** argv) {
    saved_argc = argc;
    saved_argv = argv;
}

}  // namespace test

}  // namespace pc
