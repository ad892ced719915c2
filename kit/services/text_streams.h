// Text streams over the DOS file layer (the caller log, the debug log, "$door.err", PCBOARD.DAT,
// the door's settings file) and the fast line read on them.
// Output goes through the stream's buffer with one DOS write per full buffer and at the close;
// there is no flush in between.
#pragma once
#include <cstdint>
#include <string_view>

#include "formats/counted_string.h"
#include "kit/services/dos_files.h"

enum class text_mode : uint8_t { closed, input, output };

constexpr uint16_t text_own_buffer_size = 128;

struct dos_text {
    dos_handle handle = no_handle;            // -1 while closed and after a failed open
    text_mode mode = text_mode::closed;       // set by the opens, closed again by close_dos_text
    uint8_t* attached = nullptr;              // attach_dos_text_buffer; null: own_buffer is used
    uint16_t buffer_size = text_own_buffer_size;  // bytes of the buffer in use
    uint16_t position = 0;                    // next byte to take (input) or to fill (output)
    uint16_t end = 0;                         // input: bytes the last refill delivered
    uint8_t own_buffer[text_own_buffer_size] = {};
    char name[80] = {};                       // at most 64 characters, zero-padded
};

// Prepares `stream` for `name`: closed, its own 128-byte buffer, the name kept in the stream and
// stored as the DOS layer's current file name.
void assign_dos_text(dos_text& stream, std::string_view name);

// The opens: each reports whether a handle was obtained (DOS failures are reported by the DOS
// layer). Append positions over the file's end-of-file mark and creates a missing file.
bool reset_dos_text(dos_text& stream);    // for reading, shared
bool rewrite_dos_text(dos_text& stream);  // created or emptied, for writing
bool append_dos_text(dos_text& stream);   // for writing at the end

// A larger buffer for a stream, used right after its open (the PCBOARD.DAT reader's 8704 bytes
// of DOS memory). The close goes back to the stream's own buffer, so the block may be released
// after the close.
void attach_dos_text_buffer(dos_text& stream, void* buffer, uint16_t size);

void write_dos_text(dos_text& stream, std::string_view text);
void write_dos_text_line_end(dos_text& stream);  // CR LF
void close_dos_text(dos_text& stream);           // writes what is buffered, then closes

// The next line of a stream open for reading, at most limit - 1 characters (limit 1..256):
// LF ends a line, CR is dropped, Ctrl-Z ends a line, and a line that ends at Ctrl-Z or at the
// end of the file before any character is the one-character text code 26. A character past the
// limit is dropped and ends the line; the rest of the physical line comes with the next read.
void read_text_line(dos_text& stream, counted_string<255>& destination, int limit);
