// Reads a text file to its end with the kit's line read, as the PCBOARD.DAT reader does (a
// buffer of DOS memory attached to the stream, lines of up to 255 characters), and prints the
// line count into the file LINES.CNT beside it (the machine's own screen is headless here).
// Arguments: FILE [BUFFER_BYTES], the buffer 61440 bytes unless given (PCBOARD.DAT's
// reader takes 8704).
#include <cstdint>

#include "kit/services/dos_files.h"
#include "kit/services/text_streams.h"
#include "kit/services/text_tools.h"
#include "pc/dos_memory.h"
#include "pc/runtime.h"

namespace {

void read_body() {
    if (pc::param_count() < 1) {
        pc::write_output("usage: read_text_lines FILE\r\n");
        pc::halt(2);
    }
    dos_text in;
    assign_dos_text(in, pc::param_str(1));
    if (!reset_dos_text(in)) pc::halt(1);
    uint16_t buffer_bytes = pc::param_count() >= 2 ? digits_word(pc::param_str(2)) : 61440;
    if (buffer_bytes < 128) buffer_bytes = 128;
    if (buffer_bytes > 65535 - 64) buffer_bytes = 65535 - 64;
    // Three paragraphs more than the buffer, so that it can start on a 64-byte boundary of host
    // memory: the host's copy into a buffer 16 bytes past a cache line runs at half speed.
    pc::FarPtr block;
    dos_getmem(block, uint16_t(buffer_bytes + 48));
    pc::FarPtr start = block;
    while ((reinterpret_cast<uintptr_t>(pc::linear(start)) & 63) != 0 && start.segment < block.segment + 3)
        ++start.segment;
    attach_dos_text_buffer(in, pc::linear(start), buffer_bytes);
    counted_string<255> line;
    int32_t lines = 0;
    for (;;) {
        read_text_line(in, line, 256);
        if (line.length == 1 && line.text[0] == 26) break;  // the end of the file
        ++lines;
    }
    close_dos_text(in);
    dos_freemem(block);
    counted_string<16> text(long_text(lines));
    text.append("\r\n");
    dos_handle count = dos_create("LINES.CNT");
    if (count != no_handle) {
        dos_write(count, text.text, text.length);
        dos_close(count);
    }
}

}  // namespace

int main(int argc, char** argv) { return pc::run_program(argc, argv, read_body); }
