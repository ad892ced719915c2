// acindex's entry point: the machine runs the program; the text console keeps the terminal.
#include <string_view>

#include "indexer/acindex.h"
#include "pc/runtime.h"
#include "pc/text_console.h"

namespace {
// What --help and --version (-h, -?, -V) print; a command line without options runs the index
// builder.
constexpr std::string_view usage_text =
    "Usage: acindex\n"
    "       acindex --help | --version | -h | -? | -V\n"
    "Builds the area code door's data in the current directory: asks for the BLT bulletin\n"
    "(Enter: BLT1) and the board list file to write (Enter: pcblist.txt), then writes that\n"
    "file and the area index ac.idx. The answers may come from a pipe.\n"
    "Exit codes: 0 done, 1 bulletin cannot be opened, 2 read error or an unknown option,\n"
    "3 write error, 4 board list full, 5 the three file names are not different.\n"
    "See acindex(1).\n";
constexpr std::string_view usage_line = "Usage: acindex [--help | --version]\n";
constexpr std::string_view version_text = "acindex " ACDOOR_VERSION "\n";

// The options answer_help_or_version answers when they stand alone.
bool is_answered_option(std::string_view argument) {
    return argument == "--help" || argument == "-h" || argument == "-?" || argument == "--version" ||
           argument == "-V";
}

// Anything that starts with '-' (one of the answered options too, when other arguments stand
// beside it) is refused on standard error, before anything is read or written. Other arguments
// are not looked at, as ever.
bool refuse_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i] != nullptr ? argv[i] : "";
        if (argument.empty() || argument[0] != '-') continue;
        pc::write_error_text("acindex: ");
        pc::write_error_text(is_answered_option(argument) ? "no other argument with " : "unknown option ");
        pc::write_error_text(argument);
        pc::write_error_text("\n");
        pc::write_error_text(usage_line);
        return true;
    }
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    if (pc::answer_help_or_version(argc, argv, usage_text, version_text)) return 0;
    if (refuse_options(argc, argv)) return acindex_exit_unknown_option;
    pc::text_console_claim_terminal();
    return pc::run_program(argc, argv, acindex_main);
}
