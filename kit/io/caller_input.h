// The caller's dialogue state: keys queued ahead of every other source of input.
#pragma once
#include "formats/counted_string.h"

// Keys queued ahead of the modem and the local keyboard. The serial interrupt puts a carriage
// return here on the caller's Ctrl-K; the main line changes it only with interrupts disabled.
extern counted_string<128> typeahead;
