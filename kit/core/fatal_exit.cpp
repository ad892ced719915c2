// The fatal exit as it stands: the message line on the local console, then exit code 99.
#include "kit/core/fatal_exit.h"

#include "formats/counted_string.h"
#include "pc/runtime.h"

void fatal_error(std::string_view text) {
    counted_string<128> cut(text);
    pc::write_output("Error: ");
    pc::write_output(cut.view());
    pc::write_output("\r\n");
    pc::halt(99);
}

void cant_open_error(std::string_view name) {
    counted_string<128> text("Can't open: ");
    text.append(name);
    fatal_error(text.view());
}
