// Heap strings of the kit (see heap_string.h for the block layout): made and replaced by
// savestr, released by free_heap_text, lengthened by heap_append.
#pragma once
#include <string_view>

#include "kit/services/heap_string.h"

// Releases what `ref` holds, then stores `text` (first 255 characters) as a new heap string.
// Warns "out of heap, savestr: [text]" on the local console when the largest free block is
// smaller than the text plus 100 bytes, and stores it all the same.
void savestr(heap_string& ref, std::string_view text);

// Releases the string and nulls `ref` (nothing for null). A guard byte that no longer repeats the
// length means the string was written past its end: run-time error 200.
void free_heap_text(heap_string& ref);

// savestr of the current string followed by `text` (first 128 characters).
void heap_append(heap_string& ref, std::string_view text);
