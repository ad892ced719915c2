// Writes 1 MiB of text through the kit's BIOS writer (the local_screen channel) and ends; the
// console benchmark runs it in a terminal and compares its time with cat of the same bytes.
// Line n is the line number in 7 digits and a fixed sentence, ending CR LF; the last line is cut
// so that the whole is exactly 1 MiB. `console_write --text` only prints the length it would write.
#include <string>
#include <string_view>

#include "kit/io/local_console.h"
#include "pc/runtime.h"

namespace {

constexpr size_t total_bytes = 1 << 20;

std::string line_text(size_t n) {
    std::string digits = std::to_string(n);
    return std::string(7 - digits.size(), '0') + digits +
           " the quick brown fox jumps over the lazy dog; pack my box with five dozen jugs\r\n";
}

void write_main() {
    bind_local_screen();
    size_t written = 0;
    for (size_t n = 0; written < total_bytes; ++n) {
        std::string line = line_text(n);
        if (line.size() > total_bytes - written) line.resize(total_bytes - written);
        pc::write_output(line);
        written += line.size();
    }
}

}  // namespace

int main(int argc, char** argv) { return pc::run_program(argc, argv, write_main); }
