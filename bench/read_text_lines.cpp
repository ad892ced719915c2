// Reads a text file to its end with the kit's line read, as the PCBOARD.DAT reader does (a
// buffer of DOS memory attached to the stream, lines of up to 255 characters), and prints the
// line count. Arguments: FILE [BUFFER_BYTES], the buffer 61440 bytes unless given (PCBOARD.DAT's
// reader takes 8704).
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
    pc::FarPtr block;
    dos_getmem(block, buffer_bytes);
    attach_dos_text_buffer(in, pc::linear(block), buffer_bytes);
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
    pc::write_output(text.view());
}

}  // namespace

int main(int argc, char** argv) { return pc::run_program(argc, argv, read_body); }
