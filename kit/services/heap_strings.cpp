// Heap strings on the program heap: length byte, characters, and a guard byte repeating the
// length, so that a write past the end is caught when the string is released.
#include "kit/services/heap_strings.h"

#include <cstdint>
#include <cstring>

#include "formats/counted_string.h"
#include "pc/runtime.h"

void free_heap_text(heap_string& ref) {
    if (!ref) return;
    uint8_t length = ref[0];
    if (ref[length + 1] != length) {
        // Reported as the run time reports a division by zero, from the caller's address.
        pc::runtime_error(200);
    }
    pc::heap_free(ref, size_t(length) + 2);
    ref = nullptr;
}

void savestr(heap_string& ref, std::string_view text) {
    // The text may be the very string about to be released (heap_append, a setting saved over
    // itself): copy it first.
    counted_string<255> value(text);
    free_heap_text(ref);
    if (pc::heap_max_avail() < size_t(value.length) + 100) {
        pc::write_output("out of heap, savestr: [");
        pc::write_output(value.view());
        pc::write_output("]\r\n");
    }
    // An exhausted heap ends the program here, as run-time error 203.
    auto* block = static_cast<uint8_t*>(pc::heap_get(size_t(value.length) + 2));
    block[0] = value.length;
    if (value.length) std::memcpy(block + 1, value.text, value.length);
    block[value.length + 1] = value.length;
    ref = block;
}

void heap_append(heap_string& ref, std::string_view text) {
    if (text.size() > 128) text = text.substr(0, 128);
    counted_string<255> joined(heap_text(ref));
    joined.append(text);
    savestr(ref, joined.view());
}
