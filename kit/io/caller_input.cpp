// The caller's dialogue state.
#include "kit/io/caller_input.h"

counted_string<128> typeahead;
