// Display files: the sysop's text files shown to the caller and the local screen line by line, in
// the variant that suits the caller (graphics, language), with the dollar macros expanded and the
// "More:" pause between lines.
#pragma once
#include <string_view>

#include "formats/counted_string.h"

enum class line_style {
    macro_lines,     // every line through expand_macros and the clear-screen rule, then a line end
    verbatim_lines,  // a ';' in column 1 becomes a blank; no macros (the exit summary's closing text)
};

// Shows the best variant of the file (name cut to 50) in macro_lines style; nothing when none exists.
void display_file(std::string_view name);
void display_file_styled(std::string_view name, line_style style);

// Replaces the dollar macros ($C$, $B$, $N$, $R$, $@$, $FIRST$, $SCRATCH$, $MAIL$, $SYSOP$, $NAME$,
// $CONF$, $TIME$, $NODE$) in the line, in that order.
void expand_macros(counted_string<255>& line);
