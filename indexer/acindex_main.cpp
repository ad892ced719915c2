// acindex's entry point: the machine runs the program; the text console keeps the terminal.
#include "indexer/acindex.h"
#include "pc/runtime.h"
#include "pc/text_console.h"

int main(int argc, char** argv) {
    pc::text_console_claim_terminal();
    return pc::run_program(argc, argv, acindex_main);
}
