// acindex's entry point: the machine runs the program; the text console keeps the terminal.
#include "indexer/acindex.h"
#include "pc/runtime.h"
#include "pc/text_console.h"

namespace {
// What --help and --version print; every other command line runs the index builder.
constexpr std::string_view usage_text =
    "Usage: acindex\n"
    "       acindex --help | --version\n"
    "Builds the area code door's data in the current directory: asks for the BLT bulletin\n"
    "(Enter: BLT1) and the board list file to write (Enter: pcblist.txt), then writes that\n"
    "file and the area index ac.idx. The answers may come from a pipe.\n"
    "Exit codes: 0 done, 1 bulletin cannot be opened, 2 read error, 3 write error, 4 board list\n"
    "full, 5 the three file names are not different.\n"
    "See acindex(1).\n";
constexpr std::string_view version_text = "acindex " ACDOOR_VERSION "\n";
}  // namespace

int main(int argc, char** argv) {
    if (pc::answer_help_or_version(argc, argv, usage_text, version_text)) return 0;
    pc::text_console_claim_terminal();
    return pc::run_program(argc, argv, acindex_main);
}
